#pragma once
// plat::ServiceSlot<Function>: the holder of a process-wide service that is one function a
// backend installs (a factory such as the camera pipeline's, a reader such as the media
// inspector's): a plat::Service over the function, with its thread rule, install() and its
// undo (installs stack: each undo puts back the function before), and its reset in the
// declared order. Empty until a function is installed; the service answers that in its own
// way (null, an error, its model).
#include <memory>
#include <utility>

#include "platform/foundation/Service.h"

namespace plat {

template<typename Function>
class ServiceSlot {
public:
    constexpr ServiceSlot(const char* name, ServiceThreads threads, int order)
        : m_holder(name, threads, order)
    {
    }

    // The installed function, else an empty one. A copy, so that calling it holds no lock.
    Function get()
    {
        auto installed = m_holder.peek();
        return installed ? *installed : Function();
    }

    // Makes `function` the slot's (an empty one: none) until the undo runs.
    [[nodiscard]] ServiceUndo install(Function function) { return m_holder.install(held(std::move(function))); }

    // Makes `function` the slot's for good: the service's own setter, which tests use.
    void replace(Function function) { m_holder.replace(held(std::move(function))); }

private:
    static std::shared_ptr<Function> held(Function function)
    {
        return function ? std::make_shared<Function>(std::move(function)) : nullptr;
    }

    Service<Function> m_holder;
};

}  // namespace plat

#pragma once
// A process-wide instance that any thread may read or replace (the file manager, the
// web view factory, the engine's default user agent): made as a `Default` on first use
// and replaceable, so that a backend installs its own and tests start afresh (set(nullptr)
// brings back a fresh default on next use). Thread-safe.
#include <memory>
#include <mutex>

namespace plat {

template<typename T, typename Default = T>
class LockedSharedInstance {
public:
    static std::shared_ptr<T> get()
    {
        std::lock_guard lock(s_mutex);
        if (!s_instance)
            s_instance = std::make_shared<Default>();
        return s_instance;
    }
    static void set(std::shared_ptr<T> instance)
    {
        std::lock_guard lock(s_mutex);
        s_instance = std::move(instance);
    }

private:
    static inline std::mutex s_mutex;
    static inline std::shared_ptr<T> s_instance;
};

}  // namespace plat

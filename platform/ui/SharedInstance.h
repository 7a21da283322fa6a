#pragma once
// The process-wide instance of one UI model class (the application, the main screen,
// the general pasteboard): created with its default constructor on first use, and
// replaceable, so that tests start each case with a fresh one (set(nullptr)) and a
// backend can install its own. Main thread only.
#include <memory>

namespace plat {

template<typename T>
class SharedInstance {
public:
    static std::shared_ptr<T> get()
    {
        if (!s_instance)
            s_instance = std::make_shared<T>();
        return s_instance;
    }
    static void set(std::shared_ptr<T> instance) { s_instance = std::move(instance); }

private:
    static inline std::shared_ptr<T> s_instance;
};

}  // namespace plat

#pragma once
// An owning pointer to a reference-counted GLib object: copying takes a reference,
// destruction drops it. GObject types work as they are; boxed types with their own
// ref/unref pair get a GRefTraits specialisation beside the code that uses them.
// adopt() takes over a reference the caller already owns (a "transfer full" return);
// retain() takes a new one. Same threading as the object it points to.
#include <glib-object.h>

#include <utility>

namespace plat {

template <typename T>
struct GRefTraits {
    static T* ref(T* object) { return static_cast<T*>(g_object_ref(object)); }
    static void unref(T* object) { g_object_unref(object); }
};

template <typename T>
class GRef {
public:
    GRef() = default;
    static GRef adopt(T* object)
    {
        GRef ref;
        ref.m_object = object;
        return ref;
    }
    static GRef retain(T* object) { return adopt(object ? GRefTraits<T>::ref(object) : nullptr); }

    GRef(const GRef& other)
        : m_object(other.m_object ? GRefTraits<T>::ref(other.m_object) : nullptr)
    {
    }
    GRef(GRef&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GRef& operator=(GRef other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GRef() { reset(); }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset()
    {
        if (T* object = std::exchange(m_object, nullptr))
            GRefTraits<T>::unref(object);
    }

private:
    T* m_object = nullptr;
};

}  // namespace plat

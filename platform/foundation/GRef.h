#pragma once
// GRef<T>: an owning pointer to one reference of a GLib reference-counted object
// (any GObject, GMainContext, GMainLoop, GBytes). adoptGRef() takes over a reference
// the caller already owns (what a *_new() call returns); copying adds a reference,
// destruction drops one. Not thread-safe by itself: one GRef is used by one thread.
#include <glib-object.h>

#include <utility>

namespace plat {

template<typename T>
struct GRefTraits {
    static T* ref(T* object) { return static_cast<T*>(g_object_ref(object)); }
    static void unref(T* object) { g_object_unref(object); }
};

template<>
struct GRefTraits<GMainContext> {
    static GMainContext* ref(GMainContext* context) { return g_main_context_ref(context); }
    static void unref(GMainContext* context) { g_main_context_unref(context); }
};

template<>
struct GRefTraits<GMainLoop> {
    static GMainLoop* ref(GMainLoop* loop) { return g_main_loop_ref(loop); }
    static void unref(GMainLoop* loop) { g_main_loop_unref(loop); }
};

template<>
struct GRefTraits<GBytes> {
    static GBytes* ref(GBytes* bytes) { return g_bytes_ref(bytes); }
    static void unref(GBytes* bytes) { g_bytes_unref(bytes); }
};

template<typename T>
class GRef {
public:
    GRef() = default;
    GRef(const GRef& other) : m_object(other.m_object ? GRefTraits<T>::ref(other.m_object) : nullptr) {}
    GRef(GRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GRef& operator=(GRef other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GRef() { reset(); }

    // Takes over one reference that the caller owns.
    static GRef adopt(T* object)
    {
        GRef ref;
        ref.m_object = object;
        return ref;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    void reset()
    {
        if (T* object = std::exchange(m_object, nullptr))
            GRefTraits<T>::unref(object);
    }

private:
    T* m_object = nullptr;
};

template<typename T>
GRef<T> adoptGRef(T* object)
{
    return GRef<T>::adopt(object);
}

}  // namespace plat

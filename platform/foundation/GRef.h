#pragma once
// GRef<T>: an owning pointer to one reference of a GLib reference-counted object
// (any GObject, GMainContext, GMainLoop, GSource, GBytes). adoptGRef() takes over a reference
// the caller already owns (what a *_new() call returns); copying adds a reference,
// destruction drops one; release() hands the reference to a C API that takes it.
// GWeakPtr<T> is a GObject's weak reference (GWeakRef): lock() gives a new strong
// reference while the object lives, an empty GRef once it is gone.
// Not thread-safe by themselves: one GRef is used by one thread (a GWeakPtr is, as
// GWeakRef, safe to lock from any thread).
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
struct GRefTraits<GSource> {
    static GSource* ref(GSource* source) { return g_source_ref(source); }
    static void unref(GSource* source) { g_source_unref(source); }
};

template<>
struct GRefTraits<GBytes> {
    static GBytes* ref(GBytes* bytes) { return g_bytes_ref(bytes); }
    static void unref(GBytes* bytes) { g_bytes_unref(bytes); }
};

}  // namespace plat

// A reference-counted type that is no GObject (a boxed type of another library) joins with
// one line beside the code that uses it (in a backend, so the model never includes the
// library):
//     HOLLIN_DEFINE_GREF_TRAITS(WebKitScriptDialog, webkit_script_dialog_ref, webkit_script_dialog_unref)
#define HOLLIN_DEFINE_GREF_TRAITS(Type, refFunction, unrefFunction)      \
    template<>                                                           \
    struct plat::GRefTraits<Type> {                                      \
        static Type* ref(Type* object) { return refFunction(object); }   \
        static void unref(Type* object) { unrefFunction(object); }       \
    };

namespace plat {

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

    // Gives the reference up: the caller (or the C API it hands it to) owns it now.
    [[nodiscard]] T* release() { return std::exchange(m_object, nullptr); }

private:
    T* m_object = nullptr;
};

template<typename T>
GRef<T> adoptGRef(T* object)
{
    return GRef<T>::adopt(object);
}

template<typename T>
class GWeakPtr {
public:
    explicit GWeakPtr(T* object = nullptr) { g_weak_ref_init(&m_ref, object); }
    GWeakPtr(const GWeakPtr&) = delete;
    GWeakPtr& operator=(const GWeakPtr&) = delete;
    ~GWeakPtr() { g_weak_ref_clear(&m_ref); }

    void set(T* object) { g_weak_ref_set(&m_ref, object); }
    GRef<T> lock() const { return GRef<T>::adopt(static_cast<T*>(g_weak_ref_get(&m_ref))); }

private:
    mutable GWeakRef m_ref;
};

}  // namespace plat

#pragma once
// GUniquePtr<T>: the one owner of a GLib allocation that is freed, not reference-counted
// by us (GRef.h is for those): strings from g_strdup and friends (char, g_free), NULL-
// terminated string arrays (GUniqueStrv, g_strfreev), GError (g_error_free), GBytes,
// GUri, GVariant and GDateTime (their unref), GVariantIter, and boxed types by their free
// function.
//
// Another library's types join with one line beside the code that uses them (in a
// backend, so the model never includes the library):
//     HOLLIN_DEFINE_GUNIQUE_DELETER(WebKitUserScript, webkit_user_script_unref)
// GUniqueOutPtr<T> is the out-parameter form ("GError** error"): pass outPtr(), read it
// afterwards, freed at the end of the scope.
// errorFromGError() turns a GError into the platform's Error (domain: the GError's
// quark text, its code, "<what>: <message>").
//
// Ownership as std::unique_ptr; one thread at a time.
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/foundation/Error.h"

namespace plat {

template<typename T>
struct GPtrDeleter;

template<typename T>
using GUniquePtr = std::unique_ptr<T, GPtrDeleter<T>>;

}  // namespace plat

#define HOLLIN_DEFINE_GUNIQUE_DELETER(Type, freeFunction)            \
    template<>                                                       \
    struct plat::GPtrDeleter<Type> {                                 \
        void operator()(Type* pointer) const { freeFunction(pointer); } \
    };

HOLLIN_DEFINE_GUNIQUE_DELETER(char, g_free)
HOLLIN_DEFINE_GUNIQUE_DELETER(GError, g_error_free)
HOLLIN_DEFINE_GUNIQUE_DELETER(GBytes, g_bytes_unref)
HOLLIN_DEFINE_GUNIQUE_DELETER(GUri, g_uri_unref)
HOLLIN_DEFINE_GUNIQUE_DELETER(GVariant, g_variant_unref)
HOLLIN_DEFINE_GUNIQUE_DELETER(GVariantIter, g_variant_iter_free)
HOLLIN_DEFINE_GUNIQUE_DELETER(GDateTime, g_date_time_unref)

namespace plat {

struct GStrvDeleter {
    void operator()(char** strings) const { g_strfreev(strings); }
};
using GUniqueStrv = std::unique_ptr<char*, GStrvDeleter>;

// Takes over a pointer the caller owns: adoptGUnique(g_strdup("a")).
template<typename T>
GUniquePtr<T> adoptGUnique(T* pointer)
{
    return GUniquePtr<T>(pointer);
}

// Takes over a new variant: a floating one (what g_variant_new() and a builder make) is
// sunk, a full reference (g_variant_get_child_value()) is kept as it is.
inline GUniquePtr<GVariant> adoptGVariant(GVariant* variant)
{
    return GUniquePtr<GVariant>(variant ? g_variant_take_ref(variant) : nullptr);
}

// The text of an owned string, or `fallback` when it is null.
inline std::string takeGString(char* text, const char* fallback = "")
{
    GUniquePtr<char> owned(text);
    return owned ? std::string(owned.get()) : std::string(fallback);
}

template<typename T>
class GUniqueOutPtr {
public:
    GUniqueOutPtr() = default;
    GUniqueOutPtr(const GUniqueOutPtr&) = delete;
    GUniqueOutPtr& operator=(const GUniqueOutPtr&) = delete;
    ~GUniqueOutPtr() { reset(); }

    // For the call that fills it; what it held before is freed first.
    T** outPtr()
    {
        reset();
        return &m_pointer;
    }
    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }
    GUniquePtr<T> release() { return GUniquePtr<T>(std::exchange(m_pointer, nullptr)); }
    void reset()
    {
        if (T* pointer = std::exchange(m_pointer, nullptr))
            GPtrDeleter<T>()(pointer);
    }

private:
    T* m_pointer = nullptr;
};

inline Error errorFromGError(const GError* error, const std::string& what)
{
    if (!error)
        return Error("GLib", 0, what + ": unknown error");
    return Error(g_quark_to_string(error->domain), error->code, what + ": " + error->message);
}

}  // namespace plat

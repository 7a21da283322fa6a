/*
 * Answers whether a scheme can be loaded by checking a constant set of built-in schemes first,
 * then a process-wide set of registered ones that one mutex guards; registerScheme adds to that
 * set, and a service reset empties it.
 */
#include "platform/net/UrlLoadingSchemes.h"

#include <mutex>
#include <set>

#include "platform/foundation/Service.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"

namespace plat {

namespace {
const std::set<std::string, std::less<>>& builtInSchemes()
{
    // This set never changes, so it is read without the lock.
    static const std::set<std::string, std::less<>> schemes {"http", "https", "file", "data", "about", "blob"};
    return schemes;
}

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<std::string, std::less<>>& registeredSchemes()
{
    static std::set<std::string, std::less<>> schemes;
    return schemes;
}
}  // namespace

bool UrlLoadingSchemes::canHandle(const Url& url) { return canHandleScheme(url.scheme()); }

bool UrlLoadingSchemes::canHandleScheme(std::string_view scheme)
{
    // Both lookups and registerScheme use the name as lowercase() gives it, so mixed-case input
    // meets stored names alike; an empty name is never handled.
    std::string name = lowercase(scheme);
    if (name.empty())
        return false;
    if (builtInSchemes().count(name))
        return true;
    std::lock_guard lock(registryMutex());
    return registeredSchemes().count(name) > 0;
}

void UrlLoadingSchemes::registerScheme(std::string_view scheme)
{
    std::string name = lowercase(scheme);
    if (name.empty())
        return;
    std::lock_guard lock(registryMutex());
    registeredSchemes().insert(std::move(name));
}

// Between tests: back to the built-in schemes.
namespace {
// Only registered schemes are cleared; the built-in ones remain.
[[maybe_unused]] const bool g_resetEnrolled = enrolServiceReset(service_order::kNet + 50, "UrlLoadingSchemes", [] {
    std::lock_guard lock(registryMutex());
    registeredSchemes().clear();
});
}

}  // namespace plat

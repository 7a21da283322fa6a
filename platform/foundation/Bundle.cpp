/*
 * Builds the read-only Bundle from a folder: the constructor normalises the path and loads
 * Info.plist as an object Value, and the lookups read that dictionary or the folder. The main
 * bundle lives in a Service that starts as a pathless bundle. setMain replaces the whole object,
 * so holders of an older shared_ptr keep the bundle they were given.
 */
#include "platform/foundation/Bundle.h"

#include <filesystem>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Service.h"
#include "platform/foundation/Text.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// The default bundle has an empty path, so it resolves no resources, and its identifier is built
// from an empty folder name: "local.hollin.app".
constinit Service<const Bundle> g_service("Bundle", ServiceThreads::AnyLocked, service_order::kFoundation + 30,
                                          [] { return std::make_shared<const Bundle>(std::string()); });

// Example: "app/" under /home/u becomes "/home/u/app". The trailing-slash loop stops at one
// character, so "/" stays "/". When fs::absolute fails, the given text is normalised as it is.
std::string normalisedFolder(const std::string& path)
{
    if (path.empty())
        return {};
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error)
        absolute = path;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

}  // namespace

Service<const Bundle>& Bundle::service() { return g_service; }
std::shared_ptr<const Bundle> Bundle::main() { return g_service.get(); }

void Bundle::setMain(const std::string& path) { g_service.replace(std::make_shared<const Bundle>(path)); }

Bundle::Bundle(const std::string& path)
    : m_path(normalisedFolder(path))
{
    if (m_path.empty())
        return;
    std::string infoPath = m_path + "/Info.plist";
    std::error_code missing;
    // A missing Info.plist is not an error; m_info stays the empty object.
    if (!fs::exists(infoPath, missing))
        return;
    auto info = PropertyList::readFile(infoPath);
    if (info.isError())
        log("Bundle: cannot read " + infoPath + ": " + info.error().reason());
    else if (!info->is_object())
        log("Bundle: " + infoPath + " is not a dictionary");
    else
        m_info = std::move(*info);
}

std::string Bundle::pathForResource(std::string_view name, std::string_view type, std::string_view directory) const
{
    if (m_path.empty() || name.empty())
        return {};
    std::string relative(directory);
    if (!relative.empty())
        relative += '/';
    relative += name;
    if (!type.empty()) {
        relative += '.';
        relative += type;
    }
    // Normalised before the check, so "a/../../x" is seen as "../x" and refused.
    fs::path inside = fs::path(relative).lexically_normal();
    if (inside.is_absolute() || inside.empty() || *inside.begin() == "..")
        return {};
    std::string candidate = (fs::path(m_path) / inside).string();
    std::error_code error;
    // Existence only: a folder matches as well as a file, and an error while checking counts as
    // missing.
    return fs::exists(candidate, error) ? candidate : std::string();
}

std::optional<Value> Bundle::objectForInfoDictionaryKey(const std::string& key) const
{
    auto found = m_info.find(key);
    if (found == m_info.end())
        return std::nullopt;
    return *found;
}

bool Bundle::infoDictionaryFlag(const std::string& key) const
{
    auto found = m_info.find(key);
    if (found == m_info.end())
        return false;
    if (found->is_boolean())
        return found->get<bool>();
    if (found->is_number_integer())
        return found->get<long long>() != 0;
    if (found->is_number_float()) {
        const double number = found->get<double>();
        // Example: 0.9 and -0.5 give false, 1.5 and -1.0 give true.
        return number <= -1 || number >= 1;  // a non-zero integer part (never NaN)
    }
    if (found->is_string())
        return parseLeadingInteger(found->get_ref<const std::string&>()).value_or(0) != 0;
    return false;
}

std::string Bundle::bundleIdentifier() const
{
    auto identifier = m_info.find("CFBundleIdentifier");
    if (identifier != m_info.end() && identifier->is_string() && !identifier->get<std::string>().empty())
        return identifier->get<std::string>();
    // A bundle at "/" has an empty file name, which fileNameSafeIdentifier turns into "app".
    return "local.hollin." + fileNameSafeIdentifier(fs::path(m_path).filename().string());
}

std::string Bundle::fileNameSafeIdentifier(std::string_view text)
{
    std::string safe(text);
    for (char& c : safe) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!allowed)
            c = '-';
    }
    // These three would otherwise name no file, the current folder or the parent folder.
    if (safe.empty() || safe == "." || safe == "..")
        return "app";
    return safe;
}

std::string Bundle::localizedStringForKey(const std::string& key, const std::string& value, const std::string&) const
{
    // The table argument is ignored.
    return value.empty() ? key : value;
}

}  // namespace plat

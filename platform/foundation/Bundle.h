#pragma once
// The application bundle: the folder that holds config.xml, www/, the resources and an
// optional Info.plist (XML or binary). Immutable once built, so any thread may read it.
// The process-wide main bundle is set by the application at start (setMain) and shared
// by owners through std::shared_ptr; before that it is an empty bundle with no path.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Service.h"
#include "platform/foundation/Value.h"

namespace plat {

class Bundle {
public:
    static Service<const Bundle>& service();
    static std::shared_ptr<const Bundle> main();
    static void setMain(const std::string& path);

    // Reads `path`/Info.plist when there is one; an unreadable one is logged and counts as
    // empty. The path is kept absolute and normalised (no trailing slash).
    explicit Bundle(const std::string& path);

    const std::string& path() const { return m_path; }

    // `path`/[directory/]name[.type] when it exists (file or folder), else empty. Lookups
    // that would leave the bundle folder ("..", absolute names) find nothing.
    std::string pathForResource(std::string_view name, std::string_view type, std::string_view directory = {}) const;

    // The Info.plist's top-level dictionary (an empty object without one).
    const Value& infoDictionary() const { return m_info; }
    std::optional<Value> objectForInfoDictionaryKey(const std::string& key) const;
    // An Info.plist value read as a whole number, as a flag: a boolean as it is; a number
    // cut to its integer part, or a text read by its leading integer, true when not 0.
    // Missing or anything else: false.
    bool infoDictionaryFlag(const std::string& key) const;
    // The text for `key` in the strings table `table` (empty: the default one). The
    // desktop has no translation tables: the answer is `value`, or the key itself when
    // `value` is empty.
    std::string localizedStringForKey(const std::string& key, const std::string& value = {},
                                      const std::string& table = {}) const;

    // CFBundleIdentifier when it is a non-empty string. Otherwise "local.hollin." followed
    // by the folder's name with every character other than an ASCII letter, digit, '-' or
    // '.' replaced by '-' ("My App" → "local.hollin.My-App"; no name: "app").
    std::string bundleIdentifier() const;

    // `text` with every character other than an ASCII letter, digit, '-' or '.' replaced
    // by '-', and "", "." and ".." replaced by "app": safe as one file name.
    static std::string fileNameSafeIdentifier(std::string_view text);

private:
    std::string m_path;
    Value m_info = Value::object();
};

}  // namespace plat

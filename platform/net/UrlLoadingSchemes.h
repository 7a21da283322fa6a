#pragma once
// The URL schemes the process's URL loading can serve: http, https, file, data, about
// and blob, plus the custom schemes registered by whoever serves them (a plugin that
// installs a scheme handler on the web session registers its scheme here too). Answers
// "can the URL loading handle this request" for code that must decide without loading.
// Process-wide state behind class operations; any thread.
#include <string>
#include <string_view>

namespace plat {

class Url;

class UrlLoadingSchemes {
public:
    UrlLoadingSchemes() = delete;

    // True when the URL's scheme (compared without regard to case) can be loaded.
    static bool canHandle(const Url& url);
    static bool canHandleScheme(std::string_view scheme);
    // Adds a custom scheme (any case). Empty names are ignored.
    static void registerScheme(std::string_view scheme);
};

}  // namespace plat

#pragma once
// A script the web view injects into every page it loads, at document start or end,
// into the top frame only or into every frame. A plain value; any thread.
#include <string>

namespace plat {

enum class UserScriptInjectionTime { AtDocumentStart, AtDocumentEnd };

struct UserScript {
    std::string source;
    UserScriptInjectionTime injectionTime = UserScriptInjectionTime::AtDocumentStart;
    bool forMainFrameOnly = true;
};

}  // namespace plat

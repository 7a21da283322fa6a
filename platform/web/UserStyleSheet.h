#pragma once
// A style sheet the web view applies, at user level, to every page it loads, in the top
// frame only or in every frame. A plain value; any thread.
#include <string>

namespace plat {

struct UserStyleSheet {
    std::string source;
    bool forMainFrameOnly = true;
};

}  // namespace plat

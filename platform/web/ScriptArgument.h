#pragma once
// An argument of a page function call (WebView::callJavaScriptFunction): its name in
// the function's body and its value, which the page gets as data: a string (`text`,
// valid UTF-8) or, made with bytesArgument(), an ArrayBuffer holding `bytes`.
#include <string>
#include <utility>

#include "platform/foundation/Value.h"

namespace plat {

struct ScriptArgument {
    std::string name;
    std::string text;
    Bytes bytes {};
    bool isBytes = false;

    static ScriptArgument bytesArgument(std::string name, Bytes bytes)
    {
        return {std::move(name), {}, std::move(bytes), true};
    }
};

}  // namespace plat

#pragma once
// A string argument of a page function call (WebView::callJavaScriptFunction): its name
// in the function's body and its text, valid UTF-8, which the page gets as data.
#include <string>

namespace plat {

struct ScriptArgument {
    std::string name;
    std::string text;
};

}  // namespace plat

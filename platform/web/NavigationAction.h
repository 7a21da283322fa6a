#pragma once
// A navigation the web view asks its navigation delegate about: the URL it would load,
// how it was triggered, and whether the page asked for a new window (a link with
// target="_blank", window.open). A plain value; main thread.
#include <string>

namespace plat {

// The numbering engines hand on to plugins (link 0 ... form resubmitted 4, other 5).
enum class NavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

struct NavigationAction {
    std::string url;
    NavigationType navigationType = NavigationType::Other;
    bool targetsNewWindow = false;
};

}  // namespace plat

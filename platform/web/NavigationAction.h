#pragma once
// A navigation the web view asks its navigation delegate about: the URL it would load,
// how it was triggered, whether the page asked for a new window (a link with
// target="_blank", window.open), the top-level document it happens in, and whether a
// person started it from the top-level frame. A plain value; main thread.
//
// WebKitGTK's question does not say which frame navigates. What it says is whether a
// person's gesture (a click, a key, a touch) started the navigation; the web view adds
// where the latest such gesture happened, so a navigation started by a person in a
// frame, or by no person at all, never counts as the top-level frame's.
#include <string>
#include <string_view>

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
    // The URL of the top-level document shown when the question is asked (the web
    // view's URL; the request's own URL for a load the host started); empty when none.
    std::string mainDocumentURL {};
    // A person's gesture in the top-level frame started it.
    bool userGestureInMainFrame = false;
};

// Whether `url` (as the web view reports it) is "about:blank" or "about:srcdoc", with
// or without a query or fragment: a document that takes its origin from whoever made
// it (the parent of a frame, the page that opened it), so it needs no allow-list.
inline bool isInheritingDocumentURL(std::string_view url)
{
    for (std::string_view document : {std::string_view("about:blank"), std::string_view("about:srcdoc")}) {
        if (url.starts_with(document) && (url.size() == document.size() || url[document.size()] == '?'
                                          || url[document.size()] == '#'))
            return true;
    }
    return false;
}

}  // namespace plat

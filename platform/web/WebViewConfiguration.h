#pragma once
// What a web view is made with: its user content controller (a fresh one when null),
// its first preferences, and whether pages from file URLs may read other file URLs by
// script (the file-URL engine's pages load bundle files that way; universal access
// stays off; which files they reach at all is the WebSession's file read roots), the
// schemes that only local pages may load (a private signalling scheme that pages from the
// network must not reach), and whether the view is one of the host's own, whose loads of
// the app's URL schemes are answered (see WebSession). Every web view of the process
// shares one web session (cookies, caches,
// storage; see WebSession). A plain value; any thread.
#include <memory>
#include <string>
#include <vector>

#include "platform/web/UserContentController.h"
#include "platform/web/WebViewPreferences.h"

namespace plat {

struct WebViewConfiguration {
    std::shared_ptr<UserContentController> userContentController;
    WebViewPreferences preferences;
    bool allowFileAccessFromFileURLs = false;
    // Schemes that only local pages (file URLs) may load or navigate to.
    std::vector<std::string> localSchemes;
    // Whether the view is one of the host's own: its loads of the app's URL schemes are answered.
    bool servesAppSchemes = false;
    // A session of the view's own that keeps nothing (cookies, caches, storage) and shares
    // nothing with the process's WebSession: for content that is not the application's.
    bool ephemeralSession = false;
    // With `ephemeralSession`: the view shares that ephemeral session, and one web content
    // process, with the other live views naming the same site here (outside content of one
    // site: the creatives of an ad server), apart from the application's views and from
    // other sites' views. Empty: a session of its own.
    std::string outsideContentSite;
};

}  // namespace plat

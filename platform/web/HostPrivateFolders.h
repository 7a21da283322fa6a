#pragma once
// The one list of the folders the host keeps for itself: the current container's
// (AppDirs::privateFolders: website data, WebKit's cache, user defaults, the transfers'
// cookies) and the web session's own storage folders where they lie elsewhere. Neither the
// loopback origin nor the file plugins' file systems give the page anything inside them.
// Canonical paths (links resolved, also for folders not made yet), without repeats. Any
// thread.
#include <string>
#include <vector>

namespace plat {

std::vector<std::string> hostPrivateFolders();

}  // namespace plat

/*
 * Gathers the web session's data and cache folders and the current container's private folders,
 * keeping absolute ones only, canonicalised and without repeats, in first-seen order.
 */
#include "platform/web/HostPrivateFolders.h"

#include <algorithm>

#include "platform/foundation/AppDirs.h"
#include "platform/foundation/FilePath.h"
#include "platform/web/WebSession.h"

namespace plat {

std::vector<std::string> hostPrivateFolders()
{
    std::vector<std::string> written = {WebSession::shared().dataDirectory(), WebSession::shared().cacheDirectory()};
    // Without a current AppDirs, only the session's two folders are considered.
    if (auto dirs = AppDirs::current()) {
        for (auto& folder : dirs->privateFolders())
            written.push_back(std::move(folder));
    }
    std::vector<std::string> folders;
    for (const std::string& folder : written) {
        if (folder.empty() || folder.front() != '/')
            continue;
        std::string canonical = canonicalPathEvenIfMissing(normalizePath(folder));
        // Repeats are compared after canonicalising, so two spellings of one folder count once; an
        // empty canonical result is skipped.
        if (!canonical.empty() && std::find(folders.begin(), folders.end(), canonical) == folders.end())
            folders.push_back(std::move(canonical));
    }
    return folders;
}

}  // namespace plat

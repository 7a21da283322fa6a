#pragma once
// HLNContactPhoto: loads the photo a saved contact names, off the main thread (a
// background task may wait for it). Only file, http(s), data and hlnfile URLs load, at
// most kMaximumSize bytes; file and hlnfile URLs only through the file plugin's gate
// (HLNFile::openFileFromPage: a regular file of the page's file systems); http(s) as transfers load (redirects, TLS
// checks, time-outs), on a client made at first use. Anything else is a failure with its
// reason, which the writer logs before saving the rest of the contact.
#include <memory>
#include <mutex>
#include <string>

#include "Plugins/contacts/HLNContact.h"
#include "Plugins/file/HLNFile.h"
#include "platform/net/CappedDownload.h"

namespace plat {
class HttpClient;
}

class HLNContactPhoto {
public:
    static constexpr std::size_t kMaximumSize = plat::kMaximumFetchedSize;

    HLNContactPhoto();
    ~HLNContactPhoto();

    // Blocks until the bytes are in (or the load failed). `fileSystems`: the page's
    // (HLNFile::pageFileSystems), for file and hlnfile URLs.
    HLNContact::PhotoLoad load(const std::string& url, const HLNFile::FileSystems& fileSystems);

private:
    plat::HttpClient& client();

    std::mutex m_clientMutex;
    std::unique_ptr<plat::HttpClient> m_client;
};

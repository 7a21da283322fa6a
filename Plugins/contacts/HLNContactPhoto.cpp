/*
 * Loads the bytes of a contact photo from a URL and returns either the bytes, capped at
 * kMaximumSize, or the reason there are none. load() picks the path from the text. Data URLs are
 * decoded in place. File and hlnfile URLs are opened through HLNFile::openFileFromPage and read
 * whole from the opened descriptor. http and https URLs are collected by a Download on one shared
 * client. Any other scheme fails. The client is created under a mutex at first use, so every load
 * through this object shares it, and load blocks until its transfer has ended.
 */
#include "Plugins/contacts/HLNContactPhoto.h"

#include <mutex>

#include "HollinLib/HLNBase64.h"
#include "Plugins/file/HLNFile.h"
#include "Plugins/file/HLNFilesystemURL.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UrlRequest.h"
#include "platform/foundation/WholeFile.h"
#include "platform/net/CappedDownload.h"
#include "platform/net/HttpClient.h"

namespace {

using Load = HLNContact::PhotoLoad;

// A failure carries no bytes, only the reason the writer logs.
Load failure(std::string why) { return Load {std::nullopt, std::move(why)}; }

std::string tooLarge() { return "the photo is larger than " + std::to_string(HLNContactPhoto::kMaximumSize) + " bytes"; }

// The whole of an open regular file, within the cap.
Load readWhole(int fd)
{
    // The reader refuses a file that is not regular and one past the cap, and each refusal gets
    // its own reason; any other read error gets a generic one.
    auto bytes = plat::readWholeRegularFile(fd, HLNContactPhoto::kMaximumSize);
    if (bytes)
        return Load {std::move(bytes).value(), {}};
    if (bytes.error().is(plat::WholeFileError::NotRegular))
        return failure("the photo is not a regular file");
    if (bytes.error().is(plat::WholeFileError::TooLarge))
        return failure(tooLarge());
    return failure("the photo could not be read");
}

Load loadData(const std::string& url)
{
    const std::optional<std::string> bytes = HLNBase64::decodeDataUrl(url);
    if (!bytes)
        return failure("malformed data URL");
    // Decoded data is held to the same cap as files and downloads.
    if (bytes->size() > HLNContactPhoto::kMaximumSize)
        return failure(tooLarge());
    return Load {plat::Bytes(bytes->begin(), bytes->end()), {}};
}

// A file the page names (file: or hlnfile: URL), only through the file plugin's gate.
Load loadPageFile(const std::string& text, const HLNFile::FileSystems& fileSystems)
{
    std::string why;
    // `why` receives the file plugin's reason for a refusal and is passed on in the failure text.
    auto file = HLNFile::openFileFromPage(text, fileSystems, &why);
    if (!file)
        return failure("the photo file is refused: " + why);
    return readWhole(file->fd.get());
}

// Collects an answer's body up to the cap.
class Download final : public plat::CappedDownload {
public:
    Download()
        : plat::CappedDownload(HLNContactPhoto::kMaximumSize)
    {
    }

    Load load()
    {
        // wait() blocks this thread until the transfer has ended, so m_bytes is complete before it
        // is moved out.
        const auto result = wait();
        switch (result.outcome) {
        case Result::Outcome::Loaded: return Load {std::move(m_bytes), {}};
        case Result::Outcome::TooLarge: return failure(tooLarge());
        case Result::Outcome::HttpError: return failure("the server answered " + std::to_string(result.httpStatus));
        case Result::Outcome::Failed: break;
        }
        // A failed transfer with an empty error text falls back to a generic reason.
        return failure(result.errorText.empty() ? "the photo could not be loaded" : result.errorText);
    }

private:
    // This only appends and always continues; the cap given to the base in the constructor is what
    // produces the TooLarge outcome.
    bool take(const char* data, std::size_t size) override
    {
        m_bytes.insert(m_bytes.end(), data, data + size);
        return true;
    }

    plat::Bytes m_bytes;
};

}  // namespace

HLNContactPhoto::HLNContactPhoto() = default;
HLNContactPhoto::~HLNContactPhoto() = default;

plat::HttpClient& HLNContactPhoto::client()
{
    std::lock_guard lock(m_clientMutex);
    if (!m_client)
        m_client = std::make_unique<plat::HttpClient>();
    return *m_client;
}

HLNContact::PhotoLoad HLNContactPhoto::load(const std::string& text, const HLNFile::FileSystems& fileSystems)
{
    // The first five characters are compared case-insensitively ("DATA:" matches) before any URL
    // parsing, so a data URL never reaches Url::parse; text shorter than five characters simply
    // fails the test.
    if (plat::startsWith(plat::lowercase(text.substr(0, 5)), "data:"))
        return loadData(text);
    auto url = plat::Url::parse(text);
    if (!url)
        return failure("malformed URL");
    if (url->scheme() == "file" || url->scheme() == HLNFilesystemURL::kScheme)
        return loadPageFile(text, fileSystems);
    if (url->scheme() == "http" || url->scheme() == "https") {
        auto download = std::make_shared<Download>();
        // The local cache is ignored, so each save fetches the photo again.
        client().start(plat::UrlRequest(*url, plat::UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData), {},
                       download);
        return download->load();
    }
    return failure("photos load only from file, http(s), data and hlnfile URLs");
}

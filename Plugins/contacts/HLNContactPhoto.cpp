#include "Plugins/contacts/HLNContactPhoto.h"

#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

#include "HollinLib/HLNBase64.h"
#include "Plugins/file/HLNFile.h"
#include "Plugins/file/HLNFilesystemURL.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UrlRequest.h"
#include "platform/net/HttpClient.h"

namespace {

using Load = HLNContact::PhotoLoad;

Load failure(std::string why) { return Load {std::nullopt, std::move(why)}; }

std::string tooLarge() { return "the photo is larger than " + std::to_string(HLNContactPhoto::kMaximumSize) + " bytes"; }

// The whole of an open regular file, within the cap.
Load readWhole(int fd)
{
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return failure("the photo is not a regular file");
    if (static_cast<std::uint64_t>(status.st_size) > HLNContactPhoto::kMaximumSize)
        return failure(tooLarge());
    plat::Bytes bytes(static_cast<std::size_t>(status.st_size));
    if (plat::readFully(fd, bytes.data(), bytes.size()) != bytes.size())
        return failure("the photo could not be read");
    return Load {std::move(bytes), {}};
}

Load loadData(const std::string& url)
{
    const std::optional<std::string> bytes = HLNBase64::decodeDataUrl(url);
    if (!bytes)
        return failure("malformed data URL");
    if (bytes->size() > HLNContactPhoto::kMaximumSize)
        return failure(tooLarge());
    return Load {plat::Bytes(bytes->begin(), bytes->end()), {}};
}

// A file the page names (file: or hlnfile: URL), only through the file plugin's gate.
Load loadPageFile(const std::string& text, const HLNFile::FileSystems& fileSystems)
{
    std::string why;
    auto file = HLNFile::openFileFromPage(text, fileSystems, &why);
    if (!file)
        return failure("the photo file is refused: " + why);
    return readWhole(file->fd.get());
}

// Collects an answer's body up to the cap, then wakes the waiting task.
class Download : public plat::HttpTaskDelegate {
public:
    bool didReceiveResponse(const plat::HttpResponse& response) override
    {
        std::lock_guard lock(m_mutex);
        m_status = response.status;
        if (response.expectedLength > static_cast<std::int64_t>(HLNContactPhoto::kMaximumSize)) {
            m_error = tooLarge();
            return false;
        }
        return true;
    }
    bool didReceiveData(const char* data, std::size_t size) override
    {
        std::lock_guard lock(m_mutex);
        if (m_bytes.size() + size > HLNContactPhoto::kMaximumSize) {
            m_error = tooLarge();
            return false;
        }
        m_bytes.insert(m_bytes.end(), data, data + size);
        return true;
    }
    void didComplete(const plat::HttpCompletion& completion) override
    {
        std::lock_guard lock(m_mutex);
        if (m_error.empty() && completion.outcome != plat::HttpCompletion::Outcome::Finished)
            m_error = completion.errorText.empty() ? "the photo could not be loaded" : completion.errorText;
        else if (m_error.empty() && (m_status < 200 || m_status > 299))
            m_error = "the server answered " + std::to_string(m_status);
        m_done = true;
        m_condition.notify_all();
    }
    Load wait()
    {
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [&] { return m_done; });
        if (!m_error.empty())
            return failure(m_error);
        return Load {std::move(m_bytes), {}};
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    long m_status = 0;
    plat::Bytes m_bytes;
    std::string m_error;
    bool m_done = false;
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
    if (plat::startsWith(plat::lowercase(text.substr(0, 5)), "data:"))
        return loadData(text);
    auto url = plat::Url::parse(text);
    if (!url)
        return failure("malformed URL");
    if (url->scheme() == "file" || url->scheme() == HLNFilesystemURL::kScheme)
        return loadPageFile(text, fileSystems);
    if (url->scheme() == "http" || url->scheme() == "https") {
        auto download = std::make_shared<Download>();
        client().start(plat::UrlRequest(*url, plat::UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData), {},
                       download);
        return download->wait();
    }
    return failure("photos load only from file, http(s), data and hlnfile URLs");
}

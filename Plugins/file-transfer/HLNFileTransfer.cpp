#include "Plugins/file-transfer/HLNFileTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "HollinLib/HLNBase64.h"
#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNPluginResult.h"
#include "Plugins/file-transfer/HLNUploadBody.h"
#include "Plugins/file/HLNFile.h"
#include "Plugins/file/HLNLocalFilesystem.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/BackgroundTasks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OpenBeneath.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"

namespace {

constexpr std::size_t kLogPrefix = 64;
constexpr std::size_t kDownloadBuffer = 256 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

bool isUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t codePoint = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = byte & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < kMinimum[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string latin1ToUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// A body as text: UTF-8, else ISO Latin-1.
std::string decodeBody(const std::string& bytes) { return isUtf8(bytes) ? bytes : latin1ToUtf8(bytes); }


bool boolArgument(const HLNInvokedUrlCommand& command, std::size_t index, bool fallback)
{
    const HLNValue value = command.argumentAtIndex(index);
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    return fallback;
}

HLNValue headersObject(const std::vector<std::pair<std::string, std::string>>& fields)
{
    HLNValue object = HLNValue::object();
    for (const auto& [name, value] : fields)
        object[name] = value;
    return object;
}

HLNValue progressRecord(bool computable, std::int64_t loaded, std::int64_t total)
{
    return HLNValue {{"lengthComputable", computable}, {"loaded", loaded}, {"total", total}};
}

std::string errnoText(int error) { return std::strerror(error); }

std::string randomSuffix()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator {std::random_device {}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(6, 'X');
    for (char& c : suffix)
        c = kLetters[pick(generator)];
    return suffix;
}

// A long text cut to a short prefix.
std::string shortenedForLog(std::string text)
{
    if (text.size() > kLogPrefix)
        text = text.substr(0, kLogPrefix) + "...";
    return text;
}

// Holds one count of a counter it shares with its owner, for as long as it lives.
class CountedLife {
public:
    CountedLife() = default;
    CountedLife(const CountedLife&) = delete;
    CountedLife& operator=(const CountedLife&) = delete;
    ~CountedLife()
    {
        if (m_counter)
            m_counter->fetch_sub(1, std::memory_order_release);
    }
    void join(std::shared_ptr<std::atomic<std::size_t>> counter)
    {
        m_counter = std::move(counter);
        m_counter->fetch_add(1);
    }

private:
    std::shared_ptr<std::atomic<std::size_t>> m_counter;
};

}  // namespace

// --- the transfer record ---

struct HLNFileTransfer::Transfer {
    // One of the plugin's live transfers: while any is, a worker may still send for it.
    CountedLife counted;
    std::weak_ptr<HLNFileTransfer> plugin;
    std::weak_ptr<HLNCommandDelegate> commandDelegate;
    std::shared_ptr<HLNFile> filePlugin;
    Direction direction = Direction::Download;
    HLNCallbackId callbackId;
    std::string objectId;
    std::optional<std::string> source;
    std::optional<std::string> target;

    // A download's place: a path beneath a file system's root, and the URL for its entry.
    std::string targetRoot;
    std::string targetRelative;
    std::optional<HLNFilesystemURL> targetURL;
    std::optional<plat::UrlRequest> probeRequest;  // a download's GET, for the HEAD that learns its length

    // Under the plugin's table lock.
    std::atomic<bool> ended {false};
    EndReason reason = EndReason::Finished;
    plat::BackgroundTaskId backgroundTask = plat::kInvalidBackgroundTask;
    plat::HttpClient::TaskId taskId = 0;

    // The worker's alone.
    long responseCode = 0;
    std::int64_t bytesExpected = 0;
    std::int64_t bytesTransferred = 0;
    std::uint64_t bytesSent = 0;
    std::vector<std::pair<std::string, std::string>> responseHeaders;
    std::string responseData;
    bool probeRequested = false;
    plat::HttpClient::TaskId probeId = 0;
    plat::UniqueFd folder;
    plat::UniqueFd file;
    std::string targetName;
    std::string tempName;
    std::optional<plat::TimePoint> lastProgress;  // when the last progress event went
    bool unsentProgress = false;                  // a later count waits for the next event

    void send(const HLNPluginResult& result) const
    {
        if (auto delegate = commandDelegate.lock())
            delegate->sendPluginResult(result, callbackId);
    }
    // Progress goes to the page at most once per kProgressInterval (each event is a script
    // the page runs); the first event and the one that reaches the total always go.
    void sendProgress(bool computable, std::int64_t loaded, std::int64_t total, bool force = false)
    {
        const plat::TimePoint now = plat::clock().now();
        const bool complete = computable && loaded >= total;
        if (!force && !complete && lastProgress && now - *lastProgress < kProgressInterval) {
            unsentProgress = true;
            return;
        }
        lastProgress = now;
        unsentProgress = false;
        HLNPluginResult result(HLNResultStatus::OK, progressRecord(computable, loaded, total));
        result.setKeepCallbackAsBool(true);
        send(result);
    }
    void removeTemporaryFile()
    {
        file.reset();
        if (folder && !tempName.empty())
            ::unlinkat(folder.get(), tempName.c_str(), 0);
        tempName.clear();
    }
};

// --- the transfer's events, on the client's worker ---

class HLNFileTransfer::TransferDelegate : public plat::HttpTaskDelegate,
                                          public std::enable_shared_from_this<HLNFileTransfer::TransferDelegate> {
public:
    explicit TransferDelegate(std::shared_ptr<Transfer> transfer)
        : m_transfer(std::move(transfer))
    {
    }

    bool didReceiveResponse(const plat::HttpResponse& response) override
    {
        Transfer& t = *m_transfer;
        if (t.ended)
            return false;
        t.responseCode = response.status;
        t.bytesExpected = response.expectedLength;
        t.responseHeaders = response.headers;
        t.responseData.clear();
        if (t.direction != Direction::Download)
            return true;
        if (t.responseCode == 200 && t.bytesExpected == -1)
            startProbe();
        if (t.responseCode >= 200 && t.responseCode <= 299) {
            if (auto message = openTemporaryFile(); message) {
                endWithTargetError(*message);
                return false;
            }
        }
        return true;
    }

    bool didReceiveData(const char* data, std::size_t size) override
    {
        Transfer& t = *m_transfer;
        if (t.ended)
            return false;
        t.bytesTransferred += static_cast<std::int64_t>(size);
        if (t.file) {
            std::size_t written = 0;
            while (written < size) {
                const ssize_t count = ::write(t.file.get(), data + written, size - written);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0) {
                    endWithTargetError(errnoText(count < 0 ? errno : ENOSPC));
                    return false;
                }
                written += static_cast<std::size_t>(count);
            }
        } else {
            t.responseData.append(data, size);
        }
        updateProgress();
        return true;
    }

    bool didSendBodyData(std::uint64_t sent, std::uint64_t total) override
    {
        Transfer& t = *m_transfer;
        if (t.ended)
            return false;
        t.bytesSent = sent;
        if (t.direction == Direction::Upload)
            t.sendProgress(true, static_cast<std::int64_t>(sent), static_cast<std::int64_t>(total));
        return true;
    }

    void didComplete(const plat::HttpCompletion& completion) override
    {
        Transfer& t = *m_transfer;
        auto plugin = t.plugin.lock();
        if (t.probeId && plugin)
            plugin->client().cancel(t.probeId);
        using Outcome = plat::HttpCompletion::Outcome;
        const EndReason reason = completion.outcome == Outcome::Finished ? EndReason::Finished
            : completion.outcome == Outcome::Failed                     ? EndReason::Failed
                                                                         : EndReason::Reset;
        const bool won = plugin ? plugin->tryEnd(t, reason) : !t.ended.exchange(true);
        if (won && reason == EndReason::Finished)
            finish();
        else if (won && reason == EndReason::Failed)
            fail(completion);
        else
            t.removeTemporaryFile();
        if (!won && t.reason == EndReason::Aborted)
            t.send(HLNPluginResult::resultWithStatusMessageAsDictionary(
                HLNResultStatus::Error, createFileTransferError(ConnectionAborted, t.source, t.target)));
    }

    // The length of a download answered 200 without one; its answer counts only while
    // the transfer runs.
    void lengthArrived(std::int64_t length)
    {
        Transfer& t = *m_transfer;
        if (t.ended)
            return;
        t.bytesExpected = length;
        updateProgress();
    }

private:
    void startProbe();

    void updateProgress(bool force = false)
    {
        Transfer& t = *m_transfer;
        if (t.direction != Direction::Download)
            return;
        if (t.bytesExpected == -1 && t.probeRequested)
            return;
        t.sendProgress(t.bytesExpected != -1, t.bytesTransferred, t.bytesExpected, force);
    }

    // Makes the parent folders beneath the root and opens the temporary file beside the
    // target. The error message, or none.
    std::optional<std::string> openTemporaryFile()
    {
        Transfer& t = *m_transfer;
        t.removeTemporaryFile();
        std::vector<std::string> components = plat::pathComponents(t.targetRelative);
        if (components.empty())
            return std::string("Could not create target file");
        t.targetName = components.back();
        components.pop_back();
        auto opened = plat::openBeneath(t.targetRoot, "", O_RDONLY | O_DIRECTORY);
        if (!opened)
            return "Could not create path to save downloaded file: " + errnoText(opened.error);
        plat::UniqueFd folder = std::move(opened.fd);
        for (const auto& component : components) {
            if (::mkdirat(folder.get(), component.c_str(), 0777) != 0 && errno != EEXIST)
                return "Could not create path to save downloaded file: " + errnoText(errno);
            auto next = plat::openBeneath(folder.get(), component, O_RDONLY | O_DIRECTORY);
            if (!next)
                return "Could not create path to save downloaded file: " + errnoText(next.error);
            folder = std::move(next.fd);
        }
        struct stat info {};
        if (::fstatat(folder.get(), t.targetName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
            return std::string("Could not create target file");
        const std::string stem = "." + t.targetName.substr(0, 200) + ".part-";
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string name = stem + randomSuffix();
            const int fd = ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd >= 0) {
                t.folder = std::move(folder);
                t.file.reset(fd);
                t.tempName = name;
                return std::nullopt;
            }
            if (errno != EEXIST)
                break;
        }
        return std::string("Could not create target file");
    }

    // The target-file error (status 6, code 1): ends the transfer when nothing ended it yet.
    void endWithTargetError(const std::string& message)
    {
        Transfer& t = *m_transfer;
        auto plugin = t.plugin.lock();
        if (!(plugin ? plugin->tryEnd(t, EndReason::TargetError) : !t.ended.exchange(true)))
            return;
        t.removeTemporaryFile();
        plat::log("File Transfer Error: " + message);
        t.send(HLNPluginResult::resultWithStatusMessageAsDictionary(
            HLNResultStatus::IOError,
            createFileTransferError(FileNotFound, t.source, t.target, t.responseCode, message)));
    }

    void finish()
    {
        Transfer& t = *m_transfer;
        if (t.unsentProgress && t.direction == Direction::Download)
            updateProgress(true);  // the page's last event shows every byte
        plat::log(plat::formatC("File Transfer Finished with response code %d", static_cast<int>(t.responseCode)));
        if (t.direction == Direction::Upload) {
            const std::string text = decodeBody(t.responseData);
            if (t.responseCode >= 200 && t.responseCode <= 299) {
                HLNValue record {{"response", text},
                                 {"headers", headersObject(t.responseHeaders)},
                                 {"bytesSent", static_cast<std::int64_t>(t.bytesSent + t.responseData.size())},
                                 {"responseCode", t.responseCode}};
                t.send(HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::OK, std::move(record)));
            } else {
                t.send(HLNPluginResult::resultWithStatusMessageAsDictionary(
                    HLNResultStatus::Error,
                    createFileTransferError(ConnectionError, t.source, t.target, t.responseCode, text)));
            }
            return;
        }
        if (t.file) {
            t.file.reset();
            if (::renameat(t.folder.get(), t.tempName.c_str(), t.folder.get(), t.targetName.c_str()) != 0) {
                const std::string message = "Could not create target file: " + errnoText(errno);
                t.removeTemporaryFile();
                plat::log("File Transfer Error: " + message);
                t.send(HLNPluginResult::resultWithStatusMessageAsDictionary(
                    HLNResultStatus::IOError,
                    createFileTransferError(FileNotFound, t.source, t.target, t.responseCode, message)));
                return;
            }
            t.tempName.clear();
            std::optional<HLNValue> entry;
            if (t.filePlugin && t.targetURL)
                entry = t.filePlugin->makeEntryForLocalURL(*t.targetURL);
            t.send(HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::OK,
                                                                        entry.value_or(HLNValue::object())));
            return;
        }
        const int code = t.responseCode == 404 ? FileNotFound : t.responseCode == 304 ? NotModified : ConnectionError;
        t.send(HLNPluginResult::resultWithStatusMessageAsDictionary(
            HLNResultStatus::Error,
            createFileTransferError(code, t.source, t.target, t.responseCode, decodeBody(t.responseData))));
    }

    void fail(const plat::HttpCompletion& completion)
    {
        Transfer& t = *m_transfer;
        t.removeTemporaryFile();
        std::optional<std::string> body;
        if (isUtf8(t.responseData))
            body = t.responseData;
        plat::log("File Transfer Error: " + completion.errorText);
        t.send(HLNPluginResult::resultWithStatusMessageAsDictionary(
            HLNResultStatus::Error, createFileTransferError(ConnectionError, t.source, t.target, t.responseCode, body)));
    }

    std::shared_ptr<Transfer> m_transfer;
};

// The HEAD request that learns a download's length.
class HLNFileTransfer::LengthProbe : public plat::HttpTaskDelegate {
public:
    explicit LengthProbe(std::weak_ptr<TransferDelegate> owner)
        : m_owner(std::move(owner))
    {
    }
    bool didReceiveResponse(const plat::HttpResponse& response) override
    {
        if (auto owner = m_owner.lock())
            owner->lengthArrived(response.expectedLength);
        return false;
    }
    bool didReceiveData(const char*, std::size_t) override { return true; }
    void didComplete(const plat::HttpCompletion&) override {}

private:
    std::weak_ptr<TransferDelegate> m_owner;
};

void HLNFileTransfer::TransferDelegate::startProbe()
{
    Transfer& t = *m_transfer;
    auto plugin = t.plugin.lock();
    if (!plugin || t.probeRequested || !t.probeRequest)
        return;
    t.probeRequested = true;
    plat::UrlRequest request = *t.probeRequest;
    request.setHttpMethod("HEAD");
    request.setValueForHttpHeaderField("Accept-Encoding", "identity");
    plat::HttpTaskOptions options;
    options.decodeContent = false;
    t.probeId = plugin->client().start(std::move(request), options, std::make_shared<LengthProbe>(weak_from_this()));
}

// --- the plugin ---

HLNFileTransfer::HLNFileTransfer()
{
    addAction("upload", &HLNFileTransfer::upload);
    addAction("download", &HLNFileTransfer::download);
    addAction("abort", &HLNFileTransfer::abort);
}

HLNFileTransfer::~HLNFileTransfer()
{
    cancelSilently(EndReason::Reset);
    std::unique_ptr<plat::HttpClient> client;
    {
        std::lock_guard lock(m_clientMutex);
        client = std::move(m_client);
    }
    client.reset();  // the worker ends every task before it goes
}

plat::HttpClient& HLNFileTransfer::client()
{
    std::lock_guard lock(m_clientMutex);
    if (!m_client) {
        // The shared jar lives in the container, in a folder of its own (0700).
        std::optional<std::string> cookieFile;
        if (auto dirs = plat::AppDirs::current()) {
            const std::string folder = dirs->cookiesDirectory();
            if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
                cookieFile = dirs->transferCookiesPath();
            else
                plat::log("File Transfer: cookies are kept in memory only: cannot create " + folder + ": "
                          + errnoText(errno));
        }
        m_client = std::make_unique<plat::HttpClient>(std::move(cookieFile));
    }
    return *m_client;
}

std::size_t HLNFileTransfer::activeTransferCount() const
{
    std::lock_guard lock(m_lock);
    return m_activeTransfers.size();
}

bool HLNFileTransfer::isIdle() const
{
    if (m_liveTransfers->load(std::memory_order_acquire) != 0)
        return false;
    std::lock_guard lock(const_cast<std::mutex&>(m_clientMutex));
    return !m_client || m_client->runningTasks() == 0;
}

bool HLNFileTransfer::tryEnd(Transfer& transfer, EndReason reason)
{
    std::lock_guard lock(m_lock);
    if (transfer.ended.exchange(true))
        return false;
    transfer.reason = reason;
    const auto found = m_activeTransfers.find(transfer.objectId);
    if (found != m_activeTransfers.end() && found->second.get() == &transfer)
        m_activeTransfers.erase(found);
    if (transfer.backgroundTask != plat::kInvalidBackgroundTask) {
        plat::BackgroundTasks::shared().end(transfer.backgroundTask);
        transfer.backgroundTask = plat::kInvalidBackgroundTask;
    }
    return true;
}

std::shared_ptr<HLNFileTransfer::Transfer> HLNFileTransfer::makeTransfer(Direction direction,
                                                                        const HLNInvokedUrlCommand& command,
                                                                        const std::optional<std::string>& objectId,
                                                                        const std::shared_ptr<HLNFile>& filePlugin)
{
    auto transfer = std::make_shared<Transfer>();
    transfer->counted.join(m_liveTransfers);
    transfer->plugin = std::static_pointer_cast<HLNFileTransfer>(shared_from_this());
    transfer->commandDelegate = commandDelegate();
    transfer->filePlugin = filePlugin;
    transfer->direction = direction;
    transfer->callbackId = command.callbackId();
    // A transfer without an objectId still needs a key: one the page cannot name.
    transfer->objectId = objectId.value_or("\x01anon-" + std::to_string(++m_anonymous));
    return transfer;
}

void HLNFileTransfer::startTransfer(const std::shared_ptr<Transfer>& transfer, plat::UrlRequest request,
                                    plat::HttpTaskOptions options)
{
    auto weakSelf = weakFromThis(this);
    std::weak_ptr<Transfer> weakTransfer = transfer;
    const auto task = plat::BackgroundTasks::shared().begin("FileTransfer", [weakSelf, weakTransfer] {
        auto self = weakSelf.lock();
        auto expiring = weakTransfer.lock();
        if (!self || !expiring || !self->tryEnd(*expiring, EndReason::Expired))
            return;
        std::lock_guard lock(self->m_lock);
        if (expiring->taskId)
            self->client().cancel(expiring->taskId);
    });
    {
        std::lock_guard lock(m_lock);
        transfer->backgroundTask = task;
        m_activeTransfers[transfer->objectId] = transfer;
    }
    const auto id = client().start(std::move(request), std::move(options), std::make_shared<TransferDelegate>(transfer));
    bool endedAlready;
    {
        std::lock_guard lock(m_lock);
        transfer->taskId = id;
        endedAlready = transfer->ended;
    }
    if (endedAlready)
        client().cancel(id);
}

void HLNFileTransfer::cancelSilently(EndReason reason)
{
    std::vector<plat::HttpClient::TaskId> ids;
    {
        std::lock_guard lock(m_lock);
        const auto transfers = m_activeTransfers;
        for (const auto& [objectId, transfer] : transfers) {
            if (tryEnd(*transfer, reason) && transfer->taskId)
                ids.push_back(transfer->taskId);
        }
    }
    if (ids.empty())
        return;
    std::lock_guard lock(m_clientMutex);
    if (m_client)
        for (const auto id : ids)
            m_client->cancel(id);
}

void HLNFileTransfer::onReset() { cancelSilently(EndReason::Reset); }

void HLNFileTransfer::dispose()
{
    cancelSilently(EndReason::Reset);
    HLNPlugin::dispose();
}

void HLNFileTransfer::abort(const HLNInvokedUrlCommand& command)
{
    const auto objectId = command.stringArgumentAtIndex(0);
    if (!objectId)
        return;
    plat::HttpClient::TaskId id = 0;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_activeTransfers.find(*objectId);
        if (found == m_activeTransfers.end())
            return;
        const auto transfer = found->second;
        if (!tryEnd(*transfer, EndReason::Aborted))
            return;
        id = transfer->taskId;
    }
    // The transfer's callback gets code 4 from the worker once the transfer has stopped
    // and its temporary file is gone.
    if (id)
        client().cancel(id);
}

std::string HLNFileTransfer::forLog(std::string_view text) { return shortenedForLog(plat::urlForLog(text)); }

HLNValue HLNFileTransfer::createFileTransferError(int code, const std::optional<std::string>& source,
                                                  const std::optional<std::string>& target,
                                                  std::optional<long> httpStatus, const std::optional<std::string>& body)
{
    HLNValue record {{"code", code}};
    if (source)
        record["source"] = *source;
    if (target)
        record["target"] = *target;
    if (httpStatus)
        record["http_status"] = *httpStatus;
    if (httpStatus && body)
        record["body"] = *body;
    HLNValue logged = record;
    for (const char* key : {"source", "target"})
        if (logged.contains(key))
            logged[key] = forLog(logged[key].get<std::string>());
    if (logged.contains("body"))
        logged["body"] = shortenedForLog(logged["body"].get<std::string>());
    plat::log("FileTransferError " + logged.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return record;
}

void HLNFileTransfer::sendError(const HLNInvokedUrlCommand& command, int code, const std::optional<std::string>& source,
                                const std::optional<std::string>& target) const
{
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(HLNPluginResult::resultWithStatusMessageAsDictionary(
                                       HLNResultStatus::Error, createFileTransferError(code, source, target)),
                                   command.callbackId());
}

void HLNFileTransfer::applyRequestHeaders(const HLNValue& headers, plat::UrlRequest& request) const
{
    request.setValueForHttpHeaderField("X-Requested-With", "XMLHttpRequest");
    if (auto delegate = commandDelegate()) {
        const std::string userAgent = delegate->userAgent();
        if (!userAgent.empty() && !request.setValueForHttpHeaderField("User-Agent", userAgent))
            plat::log("File Transfer: the user agent holds CR, LF or NUL and is not sent");
    }
    if (!headers.is_object())
        return;
    for (const auto& [name, value] : headers.items()) {
        const HLNValue list = value.is_null() ? HLNValue::array({"null"}) : value.is_array() ? value : HLNValue::array({value});
        std::vector<std::string> texts;
        for (const auto& element : list)
            if (auto text = HLNUploadBody::fieldText(element))
                texts.push_back(std::move(*text));
        // Checked whole on a scratch request first, so a refused field changes nothing.
        plat::UrlRequest check(request.url());
        bool acceptable = check.setValueForHttpHeaderField(name, "");
        for (const auto& text : texts)
            acceptable = acceptable && check.addValueForHttpHeaderField(name, text);
        if (!acceptable) {
            plat::log("File Transfer: skipped the request header \"" + plat::escapeControlCharacters(name)
                      + "\": its name must be an HTTP token, and neither name nor value may hold CR, LF or NUL");
            continue;
        }
        request.removeHttpHeaderField(name);
        for (const auto& text : texts)
            request.addValueForHttpHeaderField(name, text);
    }
}

void HLNFileTransfer::download(const HLNInvokedUrlCommand& command)
{
    const auto source = command.stringArgumentAtIndex(0);
    std::string targetText = command.stringArgumentAtIndex(1).value_or("");
    const bool trustAllHosts = boolArgument(command, 2, false);
    const auto objectId = command.stringArgumentAtIndex(3);
    const HLNValue headers = command.argumentAtIndex(4);
    const auto delegate = commandDelegate();
    if (!delegate)
        return;
    auto filePlugin = std::dynamic_pointer_cast<HLNFile>(delegate->getCommandInstance("File"));

    // The target: an absolute path (runs of "/" folded), a file URL or an hlnfile URL, in
    // every case a place inside one of the file plugin's local file systems.
    std::optional<HLNFilesystemURL> targetURL;
    std::string recordTarget = targetText;
    if (targetText.starts_with('/')) {
        std::string folded;
        for (const char c : targetText)
            if (c != '/' || folded.empty() || folded.back() != '/')
                folded += c;
        targetText = recordTarget = folded;
        if (filePlugin)
            targetURL = filePlugin->fileSystemURLforLocalPath(folded);
        if (targetURL)
            recordTarget = targetURL->absoluteURL();
    } else if (plat::lowercase(targetText.substr(0, 7)) == "file://") {
        if (filePlugin)
            targetURL = filePlugin->fileSystemURLforArg(targetText);
    } else {
        auto url = HLNFilesystemURL::fileSystemURLWithString(targetText);
        if (url.fileSystemName())
            targetURL = std::move(url);
    }
    std::shared_ptr<HLNLocalFilesystem> fileSystem;
    std::optional<plat::MappedPath> mapped;
    if (targetURL && filePlugin) {
        fileSystem = std::dynamic_pointer_cast<HLNLocalFilesystem>(filePlugin->filesystemForURL(*targetURL));
        if (fileSystem)
            mapped = fileSystem->mapURL(*targetURL);
        // The host's private folders are no place of any file system.
        if (mapped && fileSystem->touchesPrivateFolder(*mapped))
            mapped.reset();
    }

    const auto sourceURL = source ? plat::Url::parse(*source) : std::nullopt;
    if (!sourceURL) {
        plat::log("File Transfer Error: Invalid server URL " + forLog(source.value_or("")));
        sendError(command, InvalidUrl, source, targetText);
        return;
    }
    if (!mapped) {
        plat::log("File Tranfer Error: Invalid target URL " + forLog(targetText));
        sendError(command, InvalidUrl, source, targetText);
        return;
    }

    plat::UrlRequest request(*sourceURL);
    applyRequestHeaders(headers, request);

    auto transfer = makeTransfer(Direction::Download, command, objectId, filePlugin);
    transfer->source = source;
    transfer->target = recordTarget;
    transfer->targetRoot = fileSystem->fsRoot();
    transfer->targetRelative = mapped->relative;
    transfer->targetURL = targetURL;
    transfer->probeRequest = request;

    plat::HttpTaskOptions options;
    options.verifyTls = !trustAllHosts;
    options.receiveBufferSize = kDownloadBuffer;
    startTransfer(transfer, std::move(request), std::move(options));
}

void HLNFileTransfer::upload(const HLNInvokedUrlCommand& command)
{
    const auto delegate = commandDelegate();
    if (!delegate)
        return;
    auto filePlugin = std::dynamic_pointer_cast<HLNFile>(delegate->getCommandInstance("File"));
    auto fileSystems = HLNFile::pageFileSystems(*this);
    auto weakSelf = weakFromThis(this);
    // Reading and measuring the source (a scan of a whole local file for the boundary)
    // happens off the main thread; the transfer starts from there.
    delegate->runInBackground([weakSelf, command, filePlugin, fileSystems] {
        if (auto self = weakSelf.lock())
            self->prepareUpload(command, filePlugin, fileSystems);
    });
}

void HLNFileTransfer::prepareUpload(const HLNInvokedUrlCommand& command, const std::shared_ptr<HLNFile>& filePlugin,
                                    const HLNFile::FileSystems& fileSystems)
{
    const std::string source = command.stringArgumentAtIndex(0).value_or("");
    const auto server = command.stringArgumentAtIndex(1);
    const HLNValue params = command.argumentAtIndex(5);
    const bool trustAllHosts = boolArgument(command, 6, false);
    const bool chunkedMode = boolArgument(command, 7, true);
    const HLNValue headers = command.argumentAtIndex(8);
    const auto objectId = command.stringArgumentAtIndex(9);
    const std::string method = command.stringArgumentAtIndex(10).value_or("POST");

    std::optional<HLNUploadBody::Form> form;
    if (!(headers.is_object() && headers.contains("Content-Type"))) {
        form.emplace();
        form->params = params;
        form->fileKey = command.stringArgumentAtIndex(2).value_or("file");
        form->fileName = command.stringArgumentAtIndex(3).value_or("image.jpg");
        form->mimeType = command.stringArgumentAtIndex(4).value_or("image/jpeg");
    }

    // The source: a base64 data URL, a file of a file system, or a local path or file URL.
    std::shared_ptr<HLNUploadBody> body;
    if (source.starts_with("data:") && source.find("base64") != std::string::npos) {
        const auto comma = source.find(',');
        if (comma == std::string::npos) {
            sendError(command, InvalidUrl, source, server);
            return;
        }
        auto bytes = HLNBase64::decodeLeniently(std::string_view(source).substr(comma + 1));
        if (!bytes) {
            sendError(command, FileNotFound, source, server);
            return;
        }
        body = HLNUploadBody::fromBytes(std::move(*bytes), form);
    } else {
        // A file of the page's file systems, named by URL or by path: nothing else.
        std::string why;
        auto file = HLNFile::openFileFromPage(source, fileSystems, &why);
        if (!file) {
            plat::log("Error opening file " + forLog(source) + ": " + why);
            sendError(command, FileNotFound, source, server);
            return;
        }
        body = HLNUploadBody::fromFile(std::move(file->fd), file->length, form);
    }

    const auto serverURL = server ? plat::Url::parse(*server) : std::nullopt;
    if (!serverURL) {
        plat::log("File Transfer Error: Invalid server URL " + forLog(server.value_or("")));
        sendError(command, InvalidUrl, source, server);
        return;
    }
    if (!form && chunkedMode && body->length() == 0)
        plat::log("Uploading of an empty file is not supported for chunkedMode=true and multipart=false");

    plat::UrlRequest request(*serverURL);
    plat::HttpTaskOptions options;
    if (!request.setHttpMethod(method)) {
        plat::log("File Transfer Error: the method \"" + plat::escapeControlCharacters(method) + "\" is not an HTTP token");
        sendError(command, InvalidUrl, source, server);
        return;
    }
    if (params.is_object() && params.contains("__cookie")) {
        const auto cookie = HLNUploadBody::fieldText(params["__cookie"]);
        if (cookie && !request.setValueForHttpHeaderField("Cookie", *cookie))
            plat::log("File Transfer: skipped the cookie: it holds CR, LF or NUL");
        options.useCookieJar = false;
    }
    if (auto contentType = body->contentType())
        request.setValueForHttpHeaderField("Content-Type", *contentType);
    applyRequestHeaders(headers, request);

    auto transfer = makeTransfer(Direction::Upload, command, objectId, filePlugin);
    transfer->source = source;
    transfer->target = server;

    options.body = std::move(body);
    options.verifyTls = !trustAllHosts;
    startTransfer(transfer, std::move(request), std::move(options));
}

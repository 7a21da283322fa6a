// The events of one transfer on the client's worker: a download is written into a
// temporary file beside its target and moved into place when its answer ends (its length
// learnt by a HEAD when the answer has none), an upload's answer is kept; the page gets
// progress at most every kProgressInterval and one result.
#include "Plugins/file-transfer/HLNTransferRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/foundation/FilePath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OpenBeneath.h"
#include "platform/foundation/Text.h"

namespace {

// Shortest gap between two progress events; sendProgress drops events that come sooner unless they
// are forced or reach the total.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// Accepts only well-formed UTF-8: lead bytes of one to four bytes, continuation bytes of the form
// 10xxxxxx, no overlong forms, no surrogates and nothing above U+10FFFF. For example C3 A9 gives
// 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so it passes.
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
        // A sequence cut off by the end of the text fails: a two-byte lead as the last byte gives
        // i + 1 == size.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Indexed by the count of continuation bytes; a code point below its row's minimum is an
        // overlong form. For example C0 80 decodes to 0, which is below 0x80, so it is rejected.
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < kMinimum[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Every byte at or above 0x80 becomes two bytes. For example 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80
// | 0x29 = 0xA9, so the text grows by one byte for each such byte.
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

HLNValue headersObject(const std::vector<std::pair<std::string, std::string>>& fields)
{
    HLNValue object = HLNValue::object();
    for (const auto& [name, value] : fields)
        object[name] = value;
    return object;
}

// Shape of each progress event the page receives; total is -1 while the length is unknown.
HLNValue progressRecord(bool computable, std::int64_t loaded, std::int64_t total)
{
    return HLNValue {{"lengthComputable", computable}, {"loaded", loaded}, {"total", total}};
}

std::string errnoText(int error) { return std::strerror(error); }

// Six characters drawn from the 62 letters and digits. The bound is sizeof - 2 because sizeof
// counts the closing NUL, so the top index is 61. Each thread seeds its own generator once.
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

}  // namespace

// If the command delegate is already gone, the result is dropped without notice.
void HLNFileTransfer::Transfer::send(const HLNPluginResult& result) const
{
    if (auto delegate = commandDelegate.lock())
        delegate->sendPluginResult(result, callbackId);
}

// Throttles progress events. An event that comes within kProgressInterval of the last one sent is
// only marked in unsentProgress. For example, events at 0, 20 and 60 ms send at 0 and 60; the one
// at 20 is held back.
void HLNFileTransfer::Transfer::sendProgress(bool computable, std::int64_t loaded, std::int64_t total, bool force)
{
    const plat::TimePoint now = plat::clock().now();
    // The event that reaches a known total always goes, so the page sees the full count.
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

// Closes the file before unlinking it by name in the kept folder. Clearing tempName makes a second
// call remove nothing, and this also keeps a renamed target safe from removal.
void HLNFileTransfer::Transfer::removeTemporaryFile()
{
    file.reset();
    if (folder && !tempName.empty())
        ::unlinkat(folder.get(), tempName.c_str(), 0);
    tempName.clear();
}

// --- the transfer's events, on the client's worker ---

class HLNFileTransfer::TransferDelegate : public plat::HttpTaskDelegate,
                                          public std::enable_shared_from_this<HLNFileTransfer::TransferDelegate> {
public:
    // Keeps the transfer record alive as long as the task holds this delegate.
    explicit TransferDelegate(std::shared_ptr<Transfer> transfer)
        : m_transfer(std::move(transfer))
    {
    }

    // Runs for each response and starts from scratch each time, so only the last response's
    // status, headers and body count. A download answered 2xx gets a new temporary file. A non-2xx
    // answer keeps its body in memory for the error record. This returns false once the transfer
    // has ended or the file can't be made.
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
        // A length is asked for only when a 200 answer comes without one (expectedLength of -1).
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

    // Every byte is counted, then written in full to the temporary file, or kept in memory when
    // there is no file. A write interrupted by a signal is retried. A write that returns 0 is
    // reported as ENOSPC, so a short write never passes for success.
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

    // Only uploads report send progress, and that progress is always computable because the client
    // gives the total.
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

    // Ends the transfer in one of three ways: the client finished, it failed, or anything else
    // counts as Reset. Only the winner of tryEnd sends a result. In every other case, including a
    // won Reset, the temporary file is just removed. Without the plugin, the ended flag alone
    // decides the winner.
    void didComplete(const plat::HttpCompletion& completion) override
    {
        Transfer& t = *m_transfer;
        auto plugin = t.plugin.lock();
        // The length probe is no longer needed once the main task is over.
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
        // An abort that ended the transfer earlier has its ConnectionAborted record sent here,
        // after the task is done and its temporary file is gone.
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
        // The HEAD may also come back without a length (-1); updateProgress then stays silent,
        // because the probe was already requested.
        t.bytesExpected = length;
        updateProgress();
    }

private:
    void startProbe();

    // Reports only downloads. While the length is unknown and a probe was requested, no event is
    // sent. Without a probe, progress goes out as not computable.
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
        // A temporary file from an earlier 2xx response of the same transfer is removed first.
        t.removeTemporaryFile();
        std::vector<std::string> components = plat::pathComponents(t.targetRelative);
        if (components.empty())
            return std::string("Could not create target file");
        t.targetName = components.back();
        components.pop_back();
        // An empty path opens the root itself; each folder below it is opened through openBeneath,
        // so the walk never leaves the root.
        auto opened = plat::openBeneath(t.targetRoot, "", O_RDONLY | O_DIRECTORY);
        if (!opened)
            return "Could not create path to save downloaded file: " + errnoText(opened.error);
        plat::UniqueFd folder = std::move(opened.fd);
        for (const auto& component : components) {
            // New folders are asked for with mode 0777, which the process umask narrows. A folder
            // that already exists is reused.
            if (::mkdirat(folder.get(), component.c_str(), 0777) != 0 && errno != EEXIST)
                return "Could not create path to save downloaded file: " + errnoText(errno);
            auto next = plat::openBeneath(folder.get(), component, O_RDONLY | O_DIRECTORY);
            if (!next)
                return "Could not create path to save downloaded file: " + errnoText(next.error);
            folder = std::move(next.fd);
        }
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW means only a real folder at the target is refused; a link is not
        // followed here.
        if (::fstatat(folder.get(), t.targetName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
            return std::string("Could not create target file");
        // The name is cut to 200 bytes, so the temporary name stays at 1 + 200 + 6 + 6 = 213 bytes
        // at most.
        const std::string stem = "." + t.targetName.substr(0, 200) + ".part-";
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string name = stem + randomSuffix();
            // O_EXCL with O_NOFOLLOW means no existing file or link is ever opened. On a name
            // clash a fresh suffix is tried, up to 16 times; any other error stops the attempts.
            const int fd = ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd >= 0) {
                // The folder descriptor is kept, so the later rename and unlink act on the same
                // folder even if the path changes.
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
        // A transfer that has already ended keeps its result and its files as they are.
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
        // A count held back by the throttle goes out first, so the page's last progress event
        // shows every byte.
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
            // The file is closed before the rename. The rename replaces the target in one step
            // within the same folder.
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
            // Once the temporary name belongs to the target, it is forgotten, so no later cleanup
            // can remove the target.
            t.tempName.clear();
            std::optional<HLNValue> entry;
            // Without the file plugin or a target URL, the page gets an empty object instead of an
            // entry.
            if (t.filePlugin && t.targetURL)
                entry = t.filePlugin->makeEntryForLocalURL(*t.targetURL);
            t.send(HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::OK,
                                                                        entry.value_or(HLNValue::object())));
            return;
        }
        // A download with no file got a non-2xx answer: 404 gives code 1, 304 gives code 5, and
        // any other status gives code 3.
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
        // Unlike finish, this sends a body only when it is valid UTF-8, with no Latin-1 fallback.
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
    // Holds the transfer's delegate weakly, so the probe never keeps it alive.
    explicit LengthProbe(std::weak_ptr<TransferDelegate> owner)
        : m_owner(std::move(owner))
    {
    }
    bool didReceiveResponse(const plat::HttpResponse& response) override
    {
        if (auto owner = m_owner.lock())
            owner->lengthArrived(response.expectedLength);
        // Only the headers are wanted; returning false here stops the HEAD after them.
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
    // The probe runs at most once per transfer, and only when the GET was kept for it.
    if (!plugin || t.probeRequested || !t.probeRequest)
        return;
    t.probeRequested = true;
    plat::UrlRequest request = *t.probeRequest;
    request.setHttpMethod("HEAD");
    // Asks for an uncompressed answer and turns off content decoding, so the length reported is
    // that of the raw body.
    request.setValueForHttpHeaderField("Accept-Encoding", "identity");
    plat::HttpTaskOptions options;
    options.decodeContent = false;
    // The id is kept so didComplete can cancel the probe once the download ends.
    t.probeId = plugin->client().start(std::move(request), options, std::make_shared<LengthProbe>(weak_from_this()));
}

// Each task gets its own delegate, which shares the transfer record with the plugin.
std::shared_ptr<plat::HttpTaskDelegate> HLNFileTransfer::transferDelegate(std::shared_ptr<Transfer> transfer)
{
    return std::make_shared<TransferDelegate>(std::move(transfer));
}

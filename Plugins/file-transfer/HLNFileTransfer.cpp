/*
 * Uploads and downloads files for the page over one lazily created HTTP client. Each running
 * transfer is kept in m_activeTransfers under its objectId so abort can find it. upload moves
 * argument reading and body building to a background pass (prepareUpload), while download checks
 * its source and target on the calling thread. Both then build a Transfer with makeTransfer and
 * hand it to startTransfer, which registers it, opens a background task and starts the client
 * task. tryEnd is the gate through which a transfer ends: the first of abort, background-task
 * expiry or a reset to reach it wins, unregisters it and ends its background task.
 */
#include "Plugins/file-transfer/HLNFileTransfer.h"
#include "Plugins/file-transfer/HLNTransferRecord.h"

#include <sys/stat.h>

#include <algorithm>
#include <variant>
#include <cerrno>
#include <cstring>
#include <vector>

#include "HollinLib/HLNBase64.h"
#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNPluginResult.h"
#include "Plugins/file-transfer/HLNUploadBody.h"
#include "Plugins/file/HLNFile.h"
#include "Plugins/file/HLNLocalFilesystem.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/BackgroundTasks.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"

namespace {

// Texts longer than this many characters are cut for the log and followed by "...".
constexpr std::size_t kLogPrefix = 64;
// Receive buffer size for downloads, 256 KiB (262144 bytes), passed as receiveBufferSize.
constexpr std::size_t kDownloadBuffer = 256 * 1024;

// A boolean is taken as it is and a number as true when not zero. Anything else, including a
// string "true" or a missing argument, gives the fallback.
bool boolArgument(const HLNInvokedUrlCommand& command, std::size_t index, bool fallback)
{
    const HLNValue value = command.argumentAtIndex(index);
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    return fallback;
}

// A long text cut to a short prefix.
std::string shortenedForLog(std::string text)
{
    // A 100-character text becomes its first 64 characters plus "...", 67 in all; texts of 64 or
    // fewer are kept whole.
    if (text.size() > kLogPrefix)
        text = text.substr(0, kLogPrefix) + "...";
    return text;
}

// What the page asked an upload for: the arguments of "upload", in their order.
struct UploadArguments {
    std::string source;
    std::optional<std::string> server;
    // The multipart form the file goes in; none when the page names the body's
    // Content-Type itself (the file is then the whole body).
    std::optional<HLNUploadBody::Form> form;
    HLNValue params;
    bool trustAllHosts = false;
    bool chunkedMode = true;
    HLNValue headers;
    std::optional<std::string> objectId;
    std::string method;

    // Missing arguments fall back in order: source "", server none, params and headers as read,
    // trustAllHosts false, chunkedMode true, objectId none, method "POST".
    static UploadArguments read(const HLNInvokedUrlCommand& command)
    {
        UploadArguments upload;
        upload.source = command.stringArgumentAtIndex(0).value_or("");
        upload.server = command.stringArgumentAtIndex(1);
        upload.params = command.argumentAtIndex(5);
        upload.trustAllHosts = boolArgument(command, 6, false);
        upload.chunkedMode = boolArgument(command, 7, true);
        upload.headers = command.argumentAtIndex(8);
        upload.objectId = command.stringArgumentAtIndex(9);
        upload.method = command.stringArgumentAtIndex(10).value_or("POST");
        // Any "Content-Type" key in an object of headers, even one with a null value, means the
        // page supplies the body type. No form is made and arguments 2 to 4 are not read. The key
        // match is exact, so "content-type" still gets a form.
        if (!(upload.headers.is_object() && upload.headers.contains("Content-Type"))) {
            upload.form.emplace();
            upload.form->params = upload.params;
            upload.form->fileKey = command.stringArgumentAtIndex(2).value_or("file");
            upload.form->fileName = command.stringArgumentAtIndex(3).value_or("image.jpg");
            upload.form->mimeType = command.stringArgumentAtIndex(4).value_or("image/jpeg");
        }
        return upload;
    }
};

// The body from the upload's source: a base64 data URL, or a file of the page's file
// systems named by URL or by path (nothing else). The page's error code when there is none.
std::variant<std::shared_ptr<HLNUploadBody>, HLNFileTransfer::ErrorCode>
uploadBody(const UploadArguments& upload, const HLNFile::FileSystems& fileSystems)
{
    const std::string& source = upload.source;
    // Only text that starts with "data:" and holds "base64" somewhere is decoded. A data URL
    // without base64 falls through to the file branch and is looked up as a page file.
    if (source.starts_with("data:") && source.find("base64") != std::string::npos) {
        const auto comma = source.find(',');
        // A data URL with no comma counts as InvalidUrl, while undecodable text after the comma
        // counts as FileNotFound.
        if (comma == std::string::npos)
            return HLNFileTransfer::InvalidUrl;
        auto bytes = HLNBase64::decodeLeniently(std::string_view(source).substr(comma + 1));
        if (!bytes)
            return HLNFileTransfer::FileNotFound;
        return HLNUploadBody::fromBytes(std::move(*bytes), upload.form);
    }
    std::string why;
    auto file = HLNFile::openFileFromPage(source, fileSystems, &why);
    // The reason in why goes only to the log; the page always sees FileNotFound here.
    if (!file) {
        plat::log("Error opening file " + HLNFileTransfer::forLog(source) + ": " + why);
        return HLNFileTransfer::FileNotFound;
    }
    // The open descriptor moves into the body together with the file's length, so the body owns
    // the file from here on.
    return HLNUploadBody::fromFile(std::move(file->fd), file->length, upload.form);
}

// The upload's request before the page's header fields: its method, the page's cookie
// (which then stands for the jar: `options` leaves it out) and the body's type. None
// (logged) for a method that is no HTTP token.
std::optional<plat::UrlRequest> uploadRequest(const plat::Url& server, const UploadArguments& upload,
                                              const HLNUploadBody& body, plat::HttpTaskOptions& options)
{
    plat::UrlRequest request(server);
    // The method is checked before any header is set. A method that is not a token makes
    // prepareUpload answer InvalidUrl, and nothing is sent.
    if (!request.setHttpMethod(upload.method)) {
        plat::log("File Transfer Error: the method \"" + plat::escapeControlCharacters(upload.method)
                  + "\" is not an HTTP token");
        return std::nullopt;
    }
    // A "__cookie" parameter turns the shared jar off even when its value gives no text or holds
    // CR, LF or NUL. Such an upload then carries no cookie at all.
    if (upload.params.is_object() && upload.params.contains("__cookie")) {
        const auto cookie = HLNUploadBody::fieldText(upload.params["__cookie"]);
        if (cookie && !request.setValueForHttpHeaderField("Cookie", *cookie))
            plat::log("File Transfer: skipped the cookie: it holds CR, LF or NUL");
        options.useCookieJar = false;
    }
    // Set before the page's headers, so applyRequestHeaders can still replace it. With no body
    // type, only a Content-Type the page gives is sent.
    if (auto contentType = body.contentType())
        request.setValueForHttpHeaderField("Content-Type", *contentType);
    return request;
}

}  // namespace

// --- the plugin ---

HLNFileTransfer::HLNFileTransfer()
{
    addAction("upload", &HLNFileTransfer::upload);
    addAction("download", &HLNFileTransfer::download);
    addAction("abort", &HLNFileTransfer::abort);
}

// Ends every transfer first, so none stays registered. The client is then taken out under its lock
// and destroyed after the lock is released.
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

// Created on first use and kept for the plugin's life. The lock keeps the main thread and an
// upload's background pass from both creating one.
plat::HttpClient& HLNFileTransfer::client()
{
    std::lock_guard lock(m_clientMutex);
    if (!m_client) {
        // The shared jar lives in the container, in a folder of its own (0700).
        std::optional<std::string> cookieFile;
        if (auto dirs = plat::AppDirs::current()) {
            const std::string folder = dirs->cookiesDirectory();
            // An existing folder (EEXIST) is used whatever mode it already has. Any other failure
            // leaves cookieFile empty, as does having no app directories.
            if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
                cookieFile = dirs->transferCookiesPath();
            else
                plat::log("File Transfer: cookies are kept in memory only: cannot create " + folder + ": "
                          + std::strerror(errno));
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

// Idle needs both: no live Transfer counted since makeTransfer, and no running client task. A
// client never created counts as idle. The const_cast lets this const method take the lock.
bool HLNFileTransfer::isIdle() const
{
    if (m_liveTransfers->load(std::memory_order_acquire) != 0)
        return false;
    std::lock_guard lock(const_cast<std::mutex&>(m_clientMutex));
    return !m_client || m_client->runningTasks() == 0;
}

// The exchange makes only the first caller get true, so setting the reason, unregistering and
// ending the background task happen once per transfer. abort and cancelSilently call this while
// already holding m_lock.
bool HLNFileTransfer::tryEnd(Transfer& transfer, EndReason reason)
{
    std::lock_guard lock(m_lock);
    if (transfer.ended.exchange(true))
        return false;
    transfer.reason = reason;
    const auto found = m_activeTransfers.find(transfer.objectId);
    // The entry is erased only when it is this very transfer, so a newer transfer that took over
    // the same objectId keeps its place.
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
    // Joins the live counter that isIdle reads, so the plugin does not report idle while this
    // transfer is counted.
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
    // The expiry handler holds both the plugin and the transfer weakly, so a pending background
    // task keeps neither alive. If the transfer has already ended, tryEnd refuses and nothing is
    // cancelled.
    const auto task = plat::BackgroundTasks::shared().begin("FileTransfer", [weakSelf, weakTransfer] {
        auto self = weakSelf.lock();
        auto expiring = weakTransfer.lock();
        if (!self || !expiring || !self->tryEnd(*expiring, EndReason::Expired))
            return;
        std::lock_guard lock(self->m_lock);
        // taskId is still 0 when expiry comes before start returns; the check after start then
        // cancels the task.
        if (expiring->taskId)
            self->client().cancel(expiring->taskId);
    });
    {
        // Registered before the client starts, so an abort that arrives during start finds the
        // transfer.
        std::lock_guard lock(m_lock);
        transfer->backgroundTask = task;
        m_activeTransfers[transfer->objectId] = transfer;
    }
    const auto id = client().start(std::move(request), std::move(options), transferDelegate(transfer));
    bool endedAlready;
    {
        std::lock_guard lock(m_lock);
        transfer->taskId = id;
        endedAlready = transfer->ended;
    }
    // An end that came between registration and storing the id could not cancel a task whose id it
    // did not have, so the task is cancelled here instead.
    if (endedAlready)
        client().cancel(id);
}

void HLNFileTransfer::cancelSilently(EndReason reason)
{
    std::vector<plat::HttpClient::TaskId> ids;
    {
        std::lock_guard lock(m_lock);
        // Loops over a copy because tryEnd erases entries from m_activeTransfers as it goes.
        const auto transfers = m_activeTransfers;
        for (const auto& [objectId, transfer] : transfers) {
            if (tryEnd(*transfer, reason) && transfer->taskId)
                ids.push_back(transfer->taskId);
        }
    }
    if (ids.empty())
        return;
    // Uses m_client directly rather than client(), so cancelling never creates a client.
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
    // With no objectId, an unknown one or one that has already ended, abort does nothing and
    // answers nothing itself.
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

// "body" is kept only together with an HTTP status; a body without a status is dropped. The page
// gets the full record, and only the logged copy has its source, target and body shortened.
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
    // The replace handler makes the dump substitute invalid UTF-8 instead of throwing.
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
    // These defaults are set first, so a page header with the same name replaces them through the
    // remove-then-add below.
    request.setValueForHttpHeaderField("X-Requested-With", "XMLHttpRequest");
    if (auto delegate = commandDelegate()) {
        const std::string userAgent = delegate->userAgent();
        // An empty user agent is not sent at all.
        if (!userAgent.empty() && !request.setValueForHttpHeaderField("User-Agent", userAgent))
            plat::log("File Transfer: the user agent holds CR, LF or NUL and is not sent");
    }
    if (!headers.is_object())
        return;
    for (const auto& [name, value] : headers.items()) {
        // A null value sends the text "null", a list sends one value per element and any other
        // value sends one. Elements that fieldText cannot turn into text are dropped, so
        // {"User-Agent": []} removes the header, default included.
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
        // Remove and then add, so the page's values replace earlier ones; {"X-Requested-With":
        // "fetch"} replaces the default.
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
    // Runs of slashes fold to one, so "//data//x.bin" becomes "/data/x.bin".
    if (targetText.starts_with('/')) {
        std::string folded;
        for (const char c : targetText)
            if (c != '/' || folded.empty() || folded.back() != '/')
                folded += c;
        targetText = recordTarget = folded;
        if (filePlugin)
            targetURL = filePlugin->fileSystemURLforLocalPath(folded);
        // recordTarget, the target kept on the transfer, becomes the file system URL when the path
        // maps to one; otherwise it stays the folded path.
        if (targetURL)
            recordTarget = targetURL->absoluteURL();
    } else if (plat::lowercase(targetText.substr(0, 7)) == "file://") {
        if (filePlugin)
            targetURL = filePlugin->fileSystemURLforArg(targetText);
    } else {
        auto url = HLNFilesystemURL::fileSystemURLWithString(targetText);
        // Any other text counts only when it parses to a URL that names a file system.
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
    // The source is checked before the target. Both failures send InvalidUrl with the source and
    // the (folded) target text.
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
    // fileSystem is not null here, because mapped is set only when it was found.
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
    // The page's file systems are read here on the calling thread, and the lambda captures a copy
    // for the background pass.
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
    const UploadArguments upload = UploadArguments::read(command);
    // The body is read first, so a missing source is reported even when the server URL is also
    // bad. These errors carry the server as their target.
    auto read = uploadBody(upload, fileSystems);
    if (const ErrorCode* code = std::get_if<ErrorCode>(&read)) {
        sendError(command, *code, upload.source, upload.server);
        return;
    }
    std::shared_ptr<HLNUploadBody> body = std::move(std::get<std::shared_ptr<HLNUploadBody>>(read));

    const auto serverURL = upload.server ? plat::Url::parse(*upload.server) : std::nullopt;
    if (!serverURL) {
        plat::log("File Transfer Error: Invalid server URL " + forLog(upload.server.value_or("")));
        sendError(command, InvalidUrl, upload.source, upload.server);
        return;
    }
    // This is only logged; the upload still goes ahead.
    if (!upload.form && upload.chunkedMode && body->length() == 0)
        plat::log("Uploading of an empty file is not supported for chunkedMode=true and multipart=false");

    plat::HttpTaskOptions options;
    auto request = uploadRequest(*serverURL, upload, *body, options);
    if (!request) {
        sendError(command, InvalidUrl, upload.source, upload.server);
        return;
    }
    applyRequestHeaders(upload.headers, *request);

    // The transfer is made only after every check has passed, so a failed upload never enters
    // m_activeTransfers and cannot be aborted.
    auto transfer = makeTransfer(Direction::Upload, command, upload.objectId, filePlugin);
    transfer->source = upload.source;
    transfer->target = upload.server;

    options.body = std::move(body);
    options.verifyTls = !upload.trustAllHosts;
    startTransfer(transfer, std::move(*request), std::move(options));
}

#pragma once
// HLNFileTransfer (service "FileTransfer"): uploads a file to an HTTP server and downloads
// one into a file system, with progress on the kept callback, abort by objectId and the
// transfer error record.
//
// Transfers run on one plat::HttpClient of the plugin (made at the first transfer): its
// worker thread is the queue all of a transfer's events run on, one at a time; results go
// out through the command delegate, which carries them to the main thread. The table of
// active transfers (objectId → transfer) is guarded by a re-entrant lock; a transfer
// without an objectId gets a private key, so it is still cancelled by a reset.
//
// One state machine per transfer: finish, failure, a target-file error, abort, reset and
// background expiry each try to end it under the table lock, and only the first one does
// (it alone sends a final result and touches files); ending removes the table entry only
// when the entry is that transfer (a later transfer may have taken its objectId).
//
// Downloads: the target must name a place inside one of the file plugin's local file
// systems (an absolute path, a file URL or an hlnfile URL); anything else answers code 2.
// At the final 2xx answer the parent folders are made beneath the file system's root
// (no symbolic link followed) and the body is written chunk by chunk to a hidden temporary
// file beside the target (".<name>.part-XXXXXX"), renamed over the target only when the
// whole answer arrived. Any other end removes that temporary file and nothing else: a
// file that stood at the target stays as it was, and a folder at the target is answered
// with the target-file error and left alone. A write error ends the download with the
// target-file error, never with a truncated success.
//
// Uploads: the body as HLNUploadBody writes it, a local file streamed from disk. A source
// that is no data URL is a file the page names: it goes only through the file plugin's
// gate (HLNFile::openFileFromPage), so a path outside the page's file systems, in a
// private folder or that is no regular file answers code 1 with the source. Header
// names must be HTTP tokens and names and values free of CR, LF and NUL; others are
// skipped with a log line. Logs carry URLs without their user info and long texts (data
// URLs, bodies) cut short; the records sent to the page stay whole.
//
// Actions on the main thread; transfer events on the client's worker. Owned by the host;
// dispose() cancels every transfer silently and the client's worker ends with the plugin.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HollinLib/HLNPlugin.h"
#include "HollinLib/HLNValue.h"
#include "platform/net/HttpClient.h"

class HLNFile;
class HLNFileSystem;

class HLNFileTransfer : public HLNPlugin {
public:
    static constexpr const char* kClassName = "HLNFileTransfer";

    enum ErrorCode {
        FileNotFound = 1,
        InvalidUrl = 2,
        ConnectionError = 3,
        ConnectionAborted = 4,
        NotModified = 5,
    };
    enum class Direction { Upload = 1, Download = 2 };

    HLNFileTransfer();
    ~HLNFileTransfer() override;
    std::string className() const override { return kClassName; }

    void upload(const HLNInvokedUrlCommand& command);
    void download(const HLNInvokedUrlCommand& command);
    void abort(const HLNInvokedUrlCommand& command);

    void onReset() override;
    void dispose() override;

    // {code, source, target} and, for records of the connection stage, http_status and
    // body. Logs "FileTransferError <record>" with URLs and long texts shortened (the
    // record itself stays whole).
    static HLNValue createFileTransferError(int code, const std::optional<std::string>& source,
                                            const std::optional<std::string>& target,
                                            std::optional<long> httpStatus = std::nullopt,
                                            const std::optional<std::string>& body = std::nullopt);
    // A source or target for the log: plat::urlForLog (no user info, query or fragment),
    // cut to a short prefix.
    static std::string forLog(std::string_view text);

    // Tests: transfers in the table, and whether every transfer is over: ended on the
    // worker (its files put in place or removed) and its record gone with the last
    // result it sent, so nothing more comes for it.
    std::size_t activeTransferCount() const;
    bool isIdle() const;

    struct Transfer;

private:
    class TransferDelegate;
    class LengthProbe;
    enum class EndReason { Finished, Failed, TargetError, Aborted, Reset, Expired };

    plat::HttpClient& client();
    // The delegate of a transfer's task (HLNTransferDelegate.cpp).
    static std::shared_ptr<plat::HttpTaskDelegate> transferDelegate(std::shared_ptr<Transfer> transfer);
    std::shared_ptr<Transfer> makeTransfer(Direction direction, const HLNInvokedUrlCommand& command,
                                           const std::optional<std::string>& objectId,
                                           const std::shared_ptr<HLNFile>& filePlugin);
    void startTransfer(const std::shared_ptr<Transfer>& transfer, plat::UrlRequest request, plat::HttpTaskOptions options);
    // The first end of the transfer wins: true (the entry removed if it is this transfer's,
    // the background task ended) only for that one.
    bool tryEnd(Transfer& transfer, EndReason reason);
    void cancelSilently(EndReason reason);
    void applyRequestHeaders(const HLNValue& headers, plat::UrlRequest& request) const;
    void sendError(const HLNInvokedUrlCommand& command, int code, const std::optional<std::string>& source,
                   const std::optional<std::string>& target) const;
    // Off the main thread: reads the source, builds the request and starts the upload.
    void prepareUpload(const HLNInvokedUrlCommand& command, const std::shared_ptr<HLNFile>& filePlugin,
                       const std::vector<std::shared_ptr<HLNFileSystem>>& fileSystems);

    mutable std::recursive_mutex m_lock;
    std::map<std::string, std::shared_ptr<Transfer>> m_activeTransfers;
    std::mutex m_clientMutex;
    std::unique_ptr<plat::HttpClient> m_client;
    std::atomic<std::uint64_t> m_anonymous {0};
    // Transfer records alive, on any thread.
    std::shared_ptr<std::atomic<std::size_t>> m_liveTransfers = std::make_shared<std::atomic<std::size_t>>(0);
};

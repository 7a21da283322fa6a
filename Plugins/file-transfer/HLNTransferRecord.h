#pragma once
// The record of one transfer: what the plugin (HLNFileTransfer.cpp) and the delegate
// that carries the transfer's events on the client's worker (HLNTransferDelegate.cpp)
// share. The fields under the plugin's table lock are the plugin's; the worker's fields
// are its delegate's alone. Used inside the plugin's folder only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNPluginResult.h"
#include "Plugins/file-transfer/HLNFileTransfer.h"
#include "Plugins/file/HLNFile.h"
#include "platform/foundation/BackgroundTasks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UniqueFd.h"

struct HLNFileTransfer::Transfer {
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

    void send(const HLNPluginResult& result) const;
    // Progress goes to the page at most once per kProgressInterval (each event is a script
    // the page runs); the first event and the one that reaches the total always go.
    void sendProgress(bool computable, std::int64_t loaded, std::int64_t total, bool force = false);
    void removeTemporaryFile();
};

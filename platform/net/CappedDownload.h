#pragma once
// A download of something a page named (a picture or attachment to share, a contact's
// photo), held to a cap: an answer that announces a longer body is stopped before any byte
// of it, and a body that runs past the cap (sent without a length, or longer than the one
// announced before decoding) is stopped there. Only a final 2xx answer's body is handed to
// take(); any other answer ends the task. The thread that started the task waits for its
// end in wait() (never the HTTP client's worker, which runs the callbacks).
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/net/HttpClient.h"

namespace plat {

// What the host fetches or reads for a page's picture, attachment or photo at the most.
inline constexpr std::size_t kMaximumFetchedSize = 20 * 1024 * 1024;

class CappedDownload : public HttpTaskDelegate {
public:
    struct Result {
        enum class Outcome {
            Loaded,    // a 2xx answer's whole body, within the cap
            TooLarge,  // announced or ran past the cap
            HttpError, // a final answer outside 2xx (httpStatus)
            Failed,    // connection, protocol, time-out, or take() refused (errorText: libcurl's, if any)
        };
        Outcome outcome = Outcome::Failed;
        long httpStatus = 0;
        std::string errorText;
    };

    explicit CappedDownload(std::size_t cap = kMaximumFetchedSize)
        : m_cap(cap)
    {
    }

    bool didReceiveResponse(const HttpResponse& response) final;
    bool didReceiveData(const char* data, std::size_t size) final;
    void didComplete(const HttpCompletion& completion) final;

    // Blocks until the task ended.
    Result wait();

protected:
    // The body's next bytes, in order (worker thread); false stops the task as a failure.
    virtual bool take(const char* data, std::size_t size) = 0;

private:
    const std::size_t m_cap;
    std::size_t m_received = 0;
    long m_status = 0;
    bool m_tooLarge = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    Result m_result;
};

}  // namespace plat

/*
 * Tracks the HTTP status and the bytes received across the client's worker callbacks, then
 * publishes one Result under the mutex for the thread blocked in wait(). wait() returns only after
 * didComplete has run.
 */
#include "platform/net/CappedDownload.h"

namespace plat {

namespace {

bool isSuccess(long status) { return status >= 200 && status < 300; }

}  // namespace

bool CappedDownload::didReceiveResponse(const HttpResponse& response)
{
    m_status = response.status;
    if (!isSuccess(response.status))
        return false;
    // Compared as signed, so a negative expectedLength never counts as too large; with a 20 MiB
    // cap, a 30 MB announcement stops here.
    if (response.expectedLength > static_cast<std::int64_t>(m_cap)) {
        m_tooLarge = true;
        return false;
    }
    return true;
}

bool CappedDownload::didReceiveData(const char* data, std::size_t size)
{
    if (!isSuccess(m_status))
        return true;  // nothing of an answer that is not the final one
    // Written as size > cap - received so the sum cannot overflow; m_received never passes m_cap,
    // so the subtraction cannot wrap.
    if (size > m_cap - m_received) {
        m_tooLarge = true;
        return false;
    }
    m_received += size;
    return take(data, size);
}

void CappedDownload::didComplete(const HttpCompletion& completion)
{
    Result result;
    // The completion's status wins when it has one; otherwise the last response's status is used.
    result.httpStatus = completion.status ? completion.status : m_status;
    // A cap breach wins over the status; anything left stays Failed and carries the client's error
    // text.
    if (m_tooLarge)
        result.outcome = Result::Outcome::TooLarge;
    else if (result.httpStatus && !isSuccess(result.httpStatus))
        result.outcome = Result::Outcome::HttpError;
    else if (completion.outcome == HttpCompletion::Outcome::Finished)
        result.outcome = Result::Outcome::Loaded;
    else
        result.errorText = completion.errorText;
    std::lock_guard lock(m_mutex);
    m_result = std::move(result);
    m_done = true;
    m_changed.notify_all();
}

CappedDownload::Result CappedDownload::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_done; });
    return m_result;
}

}  // namespace plat

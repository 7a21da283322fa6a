/*
 * Keeps one atomic status per media type, both starting authorized. requestAccess turns a
 * not-determined status into authorized and posts the answer to the main queue. A service reset,
 * or resetForTesting, puts both back to authorized.
 */
#include "platform/media/CaptureAuthorization.h"

#include <atomic>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Service.h"

namespace plat {

namespace {

std::atomic<int> g_video {CaptureAuthorization::Authorized};
std::atomic<int> g_audio {CaptureAuthorization::Authorized};

std::atomic<int>& slot(CaptureAuthorization::MediaType type)
{
    return type == CaptureAuthorization::MediaType::Video ? g_video : g_audio;
}

}  // namespace

CaptureAuthorization::Status CaptureAuthorization::status(MediaType type)
{
    return static_cast<Status>(slot(type).load());
}

void CaptureAuthorization::setStatus(MediaType type, Status status)
{
    slot(type).store(status);
}

void CaptureAuthorization::requestAccess(MediaType type, std::function<void(bool granted)> completion)
{
    int expected = NotDetermined;
    // compare_exchange succeeds only on NotDetermined, so a Restricted or Denied status stays as
    // it is.
    slot(type).compare_exchange_strong(expected, Authorized);
    // The status is read again after the exchange, so a status set by another thread in between is
    // the answer delivered.
    const bool granted = status(type) == Authorized;
    mainQueue().post([completion = std::move(completion), granted] {
        if (completion)
            completion(granted);
    });
}

namespace {
void authorizeBoth()
{
    g_video.store(CaptureAuthorization::Authorized);
    g_audio.store(CaptureAuthorization::Authorized);
}
// Enrolled at order kMedia + 60 during static initialisation; the stored bool is never read.
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kMedia + 60, "CaptureAuthorization", authorizeBoth);
}  // namespace

void CaptureAuthorization::resetForTesting() { authorizeBoth(); }

}  // namespace plat

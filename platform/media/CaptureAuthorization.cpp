#include "platform/media/CaptureAuthorization.h"

#include <atomic>

#include "platform/foundation/MainQueue.h"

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
    slot(type).compare_exchange_strong(expected, Authorized);
    const bool granted = status(type) == Authorized;
    mainQueue().post([completion = std::move(completion), granted] {
        if (completion)
            completion(granted);
    });
}

void CaptureAuthorization::resetForTesting()
{
    g_video.store(Authorized);
    g_audio.store(Authorized);
}

}  // namespace plat

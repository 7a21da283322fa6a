/*
 * Holds the process-wide session in a function-local static, which the service reset replaces with
 * a default value. Each setter checks its injected failure first. Permission requests go to
 * CaptureAuthorization or, when tests hold them, wait in m_pending until answered.
 */
#include "platform/media/AudioSession.h"

#include <utility>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Service.h"
#include "platform/media/CaptureAuthorization.h"
#include "platform/media/MediaDevices.h"

namespace plat {

namespace {
[[maybe_unused]] const bool g_resetEnrolled =
    enrolServiceReset(service_order::kMedia + 80, "AudioSession", [] { AudioSession::shared() = AudioSession(); });
}

AudioSession& AudioSession::shared()
{
    static AudioSession session;
    return session;
}

ErrorOr<void> AudioSession::setCategory(Category category)
{
    assertMainThread("AudioSession::setCategory");
    // An injected refusal leaves the previous category in place.
    if (m_categoryFails)
        return Error::fromCode(AudioSessionError::Category, "the audio session refused the category");
    m_category = category;
    return {};
}

ErrorOr<void> AudioSession::setActive(bool active)
{
    assertMainThread("AudioSession::setActive");
    // Only activation is checked; deactivating always succeeds.
    if (active && (m_activationFails || !MediaDevices::shared().isAvailable(MediaKind::Audio)))
        return Error::fromCode(AudioSessionError::Activation, "no microphone to record from");
    m_active = active;
    return {};
}

void AudioSession::requestRecordPermission(std::function<void(bool granted)> answer)
{
    assertMainThread("AudioSession::requestRecordPermission");
    // A held request replaces any earlier unanswered one.
    if (m_holdsPermission) {
        m_pending = std::move(answer);
        return;
    }
    CaptureAuthorization::requestAccess(CaptureAuthorization::MediaType::Audio, std::move(answer));
}

void AudioSession::answerPendingPermission(bool granted)
{
    // std::exchange empties m_pending, so a second call does nothing; the answer is posted, never
    // run inline.
    if (auto answer = std::exchange(m_pending, nullptr))
        MainQueue::shared().post([answer = std::move(answer), granted] { answer(granted); });
}

void AudioSession::resetForTesting()
{
    *this = AudioSession();
}

}  // namespace plat

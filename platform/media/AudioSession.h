#pragma once
// The application's audio session, as a screen that records asks for it: a category
// (what the application does with sound), activation, and the person's permission to
// record.
//
// The desktop has no session to negotiate: the category is only kept, activation fails
// only when there is no microphone (MediaDevices: no device and no test source), and the
// permission is CaptureAuthorization's microphone status. Tests inject an error for either
// step and script the permission answer (given at once, or held until they answer it).
// Answers to requestRecordPermission() always arrive on the main queue, never before the
// call returns.
//
// Process-wide (shared()); main thread. resetForTesting() forgets the injected answers.
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"

namespace plat {

enum class AudioSessionError {
    Category = 1,  // the category was refused
    Activation,  // the session could not be made active (no microphone)
};
constexpr const char* errorDomain(AudioSessionError)
{
    return "audio-session";
}

class AudioSession {
public:
    enum class Category { SoloAmbient, Record, PlayAndRecord };

    static AudioSession& shared();

    Category category() const { return m_category; }
    ErrorOr<void> setCategory(Category category);
    bool isActive() const { return m_active; }
    ErrorOr<void> setActive(bool active);

    // Asks for the permission to record; `answer` runs on the main queue.
    void requestRecordPermission(std::function<void(bool granted)> answer);

    // --- tests ---
    void setCategoryErrorForTesting(bool fails) { m_categoryFails = fails; }
    void setActivationErrorForTesting(bool fails) { m_activationFails = fails; }
    // Holds every permission request until answerPendingPermission() (true), or answers
    // them as the authorisation says (false, the default).
    void setHoldsPermissionForTesting(bool holds) { m_holdsPermission = holds; }
    bool hasPendingPermission() const { return bool(m_pending); }
    // Answers the held request (on the main queue, as any answer).
    void answerPendingPermission(bool granted);
    void resetForTesting();

private:
    Category m_category = Category::SoloAmbient;
    bool m_active = false;
    bool m_categoryFails = false;
    bool m_activationFails = false;
    bool m_holdsPermission = false;
    std::function<void(bool)> m_pending;
};

}  // namespace plat

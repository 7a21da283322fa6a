#pragma once
// The person's permission to use the camera and the microphone, as the capture code asks
// for it: 0 not determined, 1 restricted, 2 denied, 3 authorized. The desktop has no
// such permission, so both answer 3 until a test sets them (setStatus) or resetForTesting()
// puts them back. requestAccess() answers on the main queue, never before it returns: a
// status not yet determined becomes authorized (the desktop asks no one), the others
// answer as they stand. Thread-safe.
#include <functional>

namespace plat {

class CaptureAuthorization {
public:
    enum class MediaType { Video, Audio };
    enum Status { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    static Status status(MediaType type);
    static void setStatus(MediaType type, Status status);
    static void requestAccess(MediaType type, std::function<void(bool granted)> completion);
    static void resetForTesting();
};

}  // namespace plat

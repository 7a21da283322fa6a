#pragma once
// Names of the notifications the UI model posts.
//
// The application's life-cycle notifications go to NotificationCenter::defaultCenter()
// with the Application as sender and no object; the application delegate hears of each
// change first. View changes go to View::changeCenter() (see View.h).
#include "platform/foundation/NotificationCenter.h"

namespace plat {

inline constexpr char ApplicationWillResignActiveNotification[] = "ApplicationWillResignActiveNotification";
inline constexpr char ApplicationDidEnterBackgroundNotification[] = "ApplicationDidEnterBackgroundNotification";
inline constexpr char ApplicationWillEnterForegroundNotification[] = "ApplicationWillEnterForegroundNotification";
inline constexpr char ApplicationDidBecomeActiveNotification[] = "ApplicationDidBecomeActiveNotification";
inline constexpr char ApplicationWillTerminateNotification[] = "ApplicationWillTerminateNotification";
inline constexpr char ApplicationDidReceiveMemoryWarningNotification[] =
    "ApplicationDidReceiveMemoryWarningNotification";

// The status bar's frame changed (shown, hidden or a new height). No object.
inline constexpr char ApplicationDidChangeStatusBarFrameNotification[] =
    "ApplicationDidChangeStatusBarFrameNotification";
// The status bar's hidden flag changed; the object is the new value (bool).
inline constexpr char ApplicationDidChangeStatusBarHiddenNotification[] =
    "ApplicationDidChangeStatusBarHiddenNotification";

// The device orientation changed; the object is the new DeviceOrientation.
inline constexpr char DeviceOrientationDidChangeNotification[] = "DeviceOrientationDidChangeNotification";

// The keyboard is about to show / has shown / is about to hide / has hidden; the object
// is a KeyboardNotificationInfo (Keyboard.h), the sender the Keyboard.
inline constexpr char KeyboardWillShowNotification[] = "KeyboardWillShowNotification";
inline constexpr char KeyboardDidShowNotification[] = "KeyboardDidShowNotification";
inline constexpr char KeyboardWillHideNotification[] = "KeyboardWillHideNotification";
inline constexpr char KeyboardDidHideNotification[] = "KeyboardDidHideNotification";

// The keyboard moved to another place of a screen (ViewController::focusStop); the sender
// is the screen's view controller.
inline constexpr char KeyFocusDidChangeNotification[] = "KeyFocusDidChangeNotification";

// Posted on View::changeCenter() with the changed view as sender and a ViewChange as object.
inline constexpr char ViewDidChangeNotification[] = "ViewDidChangeNotification";

// Their observers touch views: every program that includes this header (and so can post
// them by name) has them checked to be posted on the main thread only.
inline const bool kUINotificationsPostedOnMainThreadOnly = NotificationCenter::postOnMainThreadOnly({
    ApplicationWillResignActiveNotification,       ApplicationDidEnterBackgroundNotification,
    ApplicationWillEnterForegroundNotification,    ApplicationDidBecomeActiveNotification,
    ApplicationWillTerminateNotification,          ApplicationDidReceiveMemoryWarningNotification,
    ApplicationDidChangeStatusBarFrameNotification, ApplicationDidChangeStatusBarHiddenNotification,
    DeviceOrientationDidChangeNotification,        KeyboardWillShowNotification,
    KeyboardDidShowNotification,                   KeyboardWillHideNotification,
    KeyboardDidHideNotification,                   ViewDidChangeNotification,
    KeyFocusDidChangeNotification,
});

}  // namespace plat

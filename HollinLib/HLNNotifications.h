#pragma once
// The names of the host-wide notifications (plat::NotificationCenter::defaultCenter(),
// posted and delivered on the main thread). Each name string equals its identifier.
//
// Posters put the notification's object where the table says:
// - HLNPageDidLoadNotification, HLNPluginResetNotification: the engine's web view, as
//   the notification's sender (identity), so observers can filter on it;
// - HLNPluginHandleOpenURLNotification: the URL, as the object;
// - HLNPluginHandleOpenURLWithAppSourceAndAnnotationNotification: userInfo
//   {"url", and only when present "sourceApplication" and "annotation"};
// - HLNViewWillTransitionToSizeNotification: the new size, as the object;
// - the other view notifications: nothing.
inline constexpr const char* HLNPageDidLoadNotification = "HLNPageDidLoadNotification";
inline constexpr const char* HLNPluginResetNotification = "HLNPluginResetNotification";
inline constexpr const char* HLNPluginHandleOpenURLNotification = "HLNPluginHandleOpenURLNotification";
inline constexpr const char* HLNPluginHandleOpenURLWithAppSourceAndAnnotationNotification =
    "HLNPluginHandleOpenURLWithAppSourceAndAnnotationNotification";
inline constexpr const char* HLNViewWillAppearNotification = "HLNViewWillAppearNotification";
inline constexpr const char* HLNViewDidAppearNotification = "HLNViewDidAppearNotification";
inline constexpr const char* HLNViewWillDisappearNotification = "HLNViewWillDisappearNotification";
inline constexpr const char* HLNViewDidDisappearNotification = "HLNViewDidDisappearNotification";
inline constexpr const char* HLNViewWillLayoutSubviewsNotification = "HLNViewWillLayoutSubviewsNotification";
inline constexpr const char* HLNViewDidLayoutSubviewsNotification = "HLNViewDidLayoutSubviewsNotification";
inline constexpr const char* HLNViewWillTransitionToSizeNotification = "HLNViewWillTransitionToSizeNotification";
// The host view controller moved or resized the web view (HLNViewController::layoutWebView).
inline constexpr const char* HLNWebViewDidLayoutNotification = "HLNWebViewDidLayoutNotification";

#pragma once
// The desktop's road for remote notifications: the notification centre's shown
// notifications become GNotifications of the running GtkApplication, sent through its
// D-Bus connection to the desktop's notification server. Without a session bus a
// notification is only recorded and logged. The default action is the application
// action "push-notification-tapped" whose target is the notification's id (the payload
// never leaves the process); activating it is the person's tap. Notifications still
// shown are withdrawn when the run ends, so none outlives it (a click could not be
// answered then). Main thread only.
#include <functional>

#include <gtk/gtk.h>

namespace plat::gtk {

// Installs the presenter and the tap action; `raiseWindow` brings the key window back.
void installDesktopNotifications(GtkApplication* application, std::function<void()> raiseWindow);
// Withdraws what is still shown and removes the presenter and the action.
void removeDesktopNotifications(GtkApplication* application);

}  // namespace plat::gtk

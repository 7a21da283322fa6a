/*
 * Connects the shared UserNotificationCenter to GIO desktop notifications. Installing adds an
 * application action with a string target, sets the window raiser, and gives the centre two
 * callbacks: one sends a GNotification under a prefixed id, the other withdraws it by the same id.
 * A click activates the action with the notification's id, and onTapped hands that id back to the
 * centre. Removing withdraws what is still shown before it clears the presenter, the raiser and
 * the action.
 */
#include "platform/gtk/DesktopNotifications.h"

#include <string>

#include "platform/foundation/GRef.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UserNotificationCenter.h"

namespace plat::gtk {

namespace {

constexpr char kTapAction[] = "push-notification-tapped";
// Sending and withdrawing must build the same prefixed id, or a withdraw misses its notification.
constexpr char kNotificationIdPrefix[] = "hollin-push-";

void onTapped(GSimpleAction*, GVariant* parameter, gpointer)
{
    const std::string id = g_variant_get_string(parameter, nullptr);
    // simulateTap answers false for an id no longer shown; that click is only logged.
    if (!UserNotificationCenter::shared()->simulateTap(id))
        log("UserNotificationCenter: a click on notification " + id + ", which is no longer shown");
}

}  // namespace

void installDesktopNotifications(GtkApplication* application, std::function<void()> raiseWindow)
{
    // The action takes one string parameter. The action map keeps its own reference once the
    // action is added, so the local GRef can drop its own.
    GRef<GSimpleAction> action = adoptGRef(g_simple_action_new(kTapAction, G_VARIANT_TYPE_STRING));
    g_signal_connect(action.get(), "activate", G_CALLBACK(onTapped), nullptr);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));

    auto center = UserNotificationCenter::shared();
    center->setWindowRaiser(std::move(raiseWindow));
    GApplication* gApplication = G_APPLICATION(application);
    center->setPresenter({
        [gApplication](const UserNotificationCenter::ShownNotification& shown) {
            // Without a D-Bus connection nothing is sent or withdrawn.
            if (!g_application_get_dbus_connection(gApplication)) {
                log("UserNotificationCenter: no session bus, notification " + shown.id + " recorded only");
                return;
            }
            GRef<GNotification> notification = adoptGRef(g_notification_new(shown.title.c_str()));
            // The body is markup-escaped, so characters such as < and & reach the server as text.
            GUniquePtr<char> body(g_markup_escape_text(shown.body.c_str(), -1));
            g_notification_set_body(notification.get(), body.get());
            // The "app." prefix names the action in the application's own action map, where it was
            // added above.
            g_notification_set_default_action_and_target_value(notification.get(), (std::string("app.") + kTapAction).c_str(),
                                                               g_variant_new_string(shown.id.c_str()));
            g_application_send_notification(gApplication, (kNotificationIdPrefix + shown.id).c_str(), notification.get());
        },
        [gApplication](const std::string& id) {
            if (g_application_get_dbus_connection(gApplication))
                g_application_withdraw_notification(gApplication, (kNotificationIdPrefix + id).c_str());
        },
    });
}

void removeDesktopNotifications(GtkApplication* application)
{
    auto center = UserNotificationCenter::shared();
    center->withdrawAll();
    center->setPresenter({});
    center->setWindowRaiser({});
    g_action_map_remove_action(G_ACTION_MAP(application), kTapAction);
}

}  // namespace plat::gtk

// The desktop's location provider against GeoClue on a private bus: absent, and played by
// the test (a location, a refusal, silence). Each test runs itself again under a bus of
// its own (tests/support/PrivateBus.h), so the machine's own GeoClue never answers.
#include <gio/gio.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/LocationProviderGeoClue.h"
#include "platform/foundation/MainQueue.h"
#include "tests/support/GLibLoop.h"
#include "tests/support/PrivateBus.h"

namespace {

using hln::test::privateBusRole;
using hln::test::runUnderPrivateBus;
using hln::test::runUntil;

constexpr char kChild[] = "child";
constexpr char kClientPath[] = "/org/freedesktop/GeoClue2/Client/1";
constexpr char kLocationPath[] = "/org/freedesktop/GeoClue2/Client/1/Location/1";
constexpr guint32 kStreetLevel = 6;

constexpr char kInterfaces[] = R"xml(<node>
  <interface name="org.freedesktop.GeoClue2.Manager">
    <property name="InUse" type="b" access="read"/>
    <property name="AvailableAccuracyLevel" type="u" access="read"/>
    <method name="GetClient"><arg name="client" type="o" direction="out"/></method>
    <method name="CreateClient"><arg name="client" type="o" direction="out"/></method>
    <method name="DeleteClient"><arg name="client" type="o" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Client">
    <property name="Location" type="o" access="read"/>
    <property name="DistanceThreshold" type="u" access="readwrite"/>
    <property name="TimeThreshold" type="u" access="readwrite"/>
    <property name="DesktopId" type="s" access="readwrite"/>
    <property name="RequestedAccuracyLevel" type="u" access="readwrite"/>
    <property name="Active" type="b" access="read"/>
    <method name="Start"/>
    <method name="Stop"/>
    <signal name="LocationUpdated"><arg name="old" type="o"/><arg name="new" type="o"/></signal>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Location">
    <property name="Latitude" type="d" access="read"/>
    <property name="Longitude" type="d" access="read"/>
    <property name="Accuracy" type="d" access="read"/>
    <property name="Altitude" type="d" access="read"/>
    <property name="Speed" type="d" access="read"/>
    <property name="Heading" type="d" access="read"/>
    <property name="Description" type="s" access="read"/>
    <property name="Timestamp" type="(tt)" access="read"/>
  </interface>
</node>)xml";

// GeoClue as the test plays it, on a connection of its own to the system bus: one client,
// whose Start answers by `answer`. A location is one GeoClue already has: the client's
// Location property names it from the start, and Start's answer is followed by its
// signal.
class FakeGeoClue {
public:
    enum class Answer { Location, Refusal, Silence };

    FakeGeoClue()
    {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (address) {
            m_bus = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                  | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        if (!m_bus) {
            ADD_FAILURE() << "no private system bus: " << (error ? error->message : "");
            g_clear_error(&error);
            return;
        }
        m_node = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
        static const GDBusInterfaceVTable vtable = {methodCalled, propertyRead, propertyWritten, {}};
        const char* paths[] = {"/org/freedesktop/GeoClue2/Manager", kClientPath, kLocationPath};
        for (int i = 0; i < 3; ++i)
            m_objects.push_back(g_dbus_connection_register_object(m_bus, paths[i], m_node->interfaces[i], &vtable,
                                                                  this, nullptr, nullptr));
        // Owned once the bus says so: the provider starts only then.
        m_owner = g_bus_own_name_on_connection(
            m_bus, "org.freedesktop.GeoClue2", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeGeoClue*>(self)->m_named = true; },
            nullptr, this, nullptr);
        EXPECT_TRUE(runUntil([&] { return m_named; }));
    }
    ~FakeGeoClue()
    {
        if (!m_bus)
            return;
        g_bus_unown_name(m_owner);
        for (guint object : m_objects)
            g_dbus_connection_unregister_object(m_bus, object);
        g_dbus_node_info_unref(m_node);
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
    }

    Answer answer = Answer::Location;
    double altitude = -DBL_MAX;  // GeoClue's "unknown"
    std::string desktopId;
    guint32 accuracyLevel = 0;

private:
    static void methodCalled(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<FakeGeoClue*>(data);
        const std::string name = method;
        if (name == "GetClient" || name == "CreateClient") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClientPath));
        } else if (name == "Start" && self->answer == Answer::Refusal) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                       "'org.hollin.test' disallowed, no agent for UID 1000");
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (name == "Start" && self->answer == Answer::Location)
                g_dbus_connection_emit_signal(bus, nullptr, kClientPath, "org.freedesktop.GeoClue2.Client",
                                              "LocationUpdated", g_variant_new("(oo)", "/", kLocationPath), nullptr);
        }
    }
    static GVariant* propertyRead(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                  GError**, gpointer data)
    {
        auto* self = static_cast<FakeGeoClue*>(data);
        const std::string name = property;
        if (name == "InUse" || name == "Active")
            return g_variant_new_boolean(TRUE);
        if (name == "AvailableAccuracyLevel" || name == "RequestedAccuracyLevel")
            return g_variant_new_uint32(8);
        if (name == "DistanceThreshold" || name == "TimeThreshold")
            return g_variant_new_uint32(0);
        if (name == "Location")
            return g_variant_new_object_path(self->answer == Answer::Location ? kLocationPath : "/");
        if (name == "DesktopId" || name == "Description")
            return g_variant_new_string("");
        if (name == "Latitude")
            return g_variant_new_double(-33.86);
        if (name == "Longitude")
            return g_variant_new_double(151.2);
        if (name == "Altitude")
            return g_variant_new_double(self->altitude);
        if (name == "Timestamp")
            return g_variant_new("(tt)", guint64(1525219199), guint64(500000));
        return g_variant_new_double(name == "Accuracy" ? 20 : -1);  // Speed, Heading: unknown
    }
    static gboolean propertyWritten(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GVariant* value, GError**, gpointer data)
    {
        auto* self = static_cast<FakeGeoClue*>(data);
        if (std::string(property) == "DesktopId")
            self->desktopId = g_variant_get_string(value, nullptr);
        if (std::string(property) == "RequestedAccuracyLevel")
            self->accuracyLevel = g_variant_get_uint32(value);
        return TRUE;
    }

    GDBusConnection* m_bus = nullptr;
    GDBusNodeInfo* m_node = nullptr;
    std::vector<guint> m_objects;
    guint m_owner = 0;
    bool m_named = false;
};

// What the provider told its delegate.
struct Recorder : plat::LocationProviderDelegate {
    void locationProviderDidUpdate(plat::LocationProvider&, const plat::Location& location) override
    {
        updates.push_back(location);
    }
    void locationProviderDidFail(plat::LocationProvider&, const plat::Error& error) override
    {
        failures.push_back(error);
    }
    bool ended() const { return !updates.empty() || !failures.empty(); }

    std::vector<plat::Location> updates;
    std::vector<plat::Error> failures;
};

class LocationProviderGeoClueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whatever GLib or libgeoclue warns of (a cancelled fetch, an object used after it
        // was freed) fails the test.
        g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
        plat::setClock(std::make_shared<plat::SystemClock>());
        plat::mainQueue().attachToGLib();
    }

    // Starts a provider with `timeout` and runs the loop until it has ended one way or the
    // other (or 20 s have passed).
    std::shared_ptr<Recorder> start(plat::Duration timeout)
    {
        provider = std::make_shared<plat::GeoClueLocationProvider>("org.hollin.test", timeout);
        auto recorder = std::make_shared<Recorder>();
        provider->setDelegate(recorder);
        provider->startUpdatingLocation();
        EXPECT_TRUE(runUntil([&] { return recorder->ended(); }));
        return recorder;
    }

    // Whether this process is the one under the private bus; the first one runs the test
    // again there and takes the child's verdict as its own.
    static bool underPrivateBus()
    {
        if (privateBusRole() == kChild)
            return true;
        runUnderPrivateBus(kChild);
        return false;
    }

    // The start ended with one failure whose reason holds `reason`, and no update.
    static void expectFailure(const Recorder& recorder, const std::string& reason)
    {
        ASSERT_EQ(recorder.failures.size(), 1u);
        EXPECT_TRUE(recorder.updates.empty());
        EXPECT_NE(recorder.failures[0].reason().find(reason), std::string::npos) << recorder.failures[0].reason();
    }

    std::shared_ptr<plat::GeoClueLocationProvider> provider;
};

}  // namespace

// No GeoClue on the bus (CI, a desktop without the service): a failure at once, well
// before the time-out.
TEST_F(LocationProviderGeoClueTest, WithoutGeoClueOnTheBusItFails)
{
    if (!underPrivateBus())
        return;
    expectFailure(*start(plat::Duration(600)), "cannot get a location from GeoClue: ");
}

// GeoClue answers with a location, refuses the application, or stays silent: each start
// ends with exactly one update or one failure.
TEST_F(LocationProviderGeoClueTest, EveryStartEndsWithALocationOrAFailure)
{
    if (!underPrivateBus())
        return;
    using Answer = FakeGeoClue::Answer;
    struct Case {
        const char* name;
        Answer answer;
        double altitude;
        double timeout;
        const char* failure;  // null: a location
    } cases[] = {
        {"a location, altitude unknown", Answer::Location, -DBL_MAX, 600, nullptr},
        {"a location with its altitude", Answer::Location, 58.5, 600, nullptr},
        {"a refusal", Answer::Refusal, 0, 600, "cannot get a location from GeoClue: "},
        {"silence", Answer::Silence, 0, 0.2, "no location from GeoClue within 0.2 s"},
    };
    FakeGeoClue geoClue;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        geoClue.answer = row.answer;
        geoClue.altitude = row.altitude;
        auto recorder = start(plat::Duration(row.timeout));
        EXPECT_EQ(geoClue.desktopId, "org.hollin.test");
        EXPECT_EQ(geoClue.accuracyLevel, kStreetLevel);
        if (row.failure) {
            expectFailure(*recorder, row.failure);
            if (row.answer == Answer::Refusal)
                expectFailure(*recorder, "no agent for UID");
        } else {
            ASSERT_EQ(recorder->updates.size(), 1u);
            EXPECT_TRUE(recorder->failures.empty());
            const plat::Location& location = recorder->updates[0];
            EXPECT_DOUBLE_EQ(location.latitude, -33.86);
            EXPECT_DOUBLE_EQ(location.longitude, 151.2);
            EXPECT_DOUBLE_EQ(location.timestamp, 1525219199.5);
            if (row.altitude == -DBL_MAX) {
                EXPECT_TRUE(std::isnan(location.altitude));
            } else {
                EXPECT_DOUBLE_EQ(location.altitude, row.altitude);
            }
        }
        provider->stopUpdatingLocation();
        provider.reset();
        geoClue.desktopId.clear();
        geoClue.accuracyLevel = 0;
    }
}

#include "platform/net/PushClientMqtt.h"

#include <glib-unix.h>
#include <glib.h>
#include <mosquitto.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/foundation/BackgroundQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SecureRandom.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/UserNotificationCenter.h"

namespace plat {

namespace {

constexpr std::size_t kTokenBytes = 16;

bool isTokenText(const std::string& text)
{
    if (text.size() != kTokenBytes * 2)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string errorText(int rc, int savedErrno)
{
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(savedErrno);
    return mosquitto_strerror(rc);
}

}  // namespace

// One connection to the broker: one libmosquitto handle and its GLib watches. Made,
// driven and closed on the main thread; only the connect call runs on the background
// queue, which holds the session meanwhile.
struct MqttPushClient::Session {
    std::weak_ptr<MqttPushClient> owner;
    Role role = Role::Channel;
    Role then = Role::Channel;  // a fresh start's role once it has cleared the session
    mosquitto* handle = nullptr;
    ConnectCompletion completion;
    guint watchId = 0;
    GIOCondition watched {};
    int watchedFd = -1;
    guint timerId = 0;
    bool socketReady = false;  // the connect call came back: the main thread owns the handle
    bool connected = false;
    bool closed = false;

    ~Session()
    {
        if (handle)
            mosquitto_destroy(handle);
    }

    void removeWatches()
    {
        if (watchId)
            g_source_remove(watchId);
        if (timerId)
            g_source_remove(timerId);
        watchId = timerId = 0;
    }

    // (Re)installs the socket watch for what libmosquitto wants now.
    void watch()
    {
        if (closed)
            return;
        const int fd = mosquitto_socket(handle);
        if (fd < 0)
            return;
        auto wanted = static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR | (mosquitto_want_write(handle) ? G_IO_OUT : 0));
        if (watchId && wanted == watched && fd == watchedFd)
            return;
        if (watchId)
            g_source_remove(watchId);
        watched = wanted;
        watchedFd = fd;
        watchId = g_unix_fd_add(fd, wanted, onSocket, this);
    }

    static gboolean onSocket(gint /*fd*/, GIOCondition condition, gpointer data)
    {
        auto* session = static_cast<Session*>(data);
        int rc = MOSQ_ERR_SUCCESS;
        if (condition & (G_IO_IN | G_IO_HUP | G_IO_ERR))
            rc = mosquitto_loop_read(session->handle, 1);
        const int readErrno = errno;
        if (rc == MOSQ_ERR_SUCCESS && !session->closed && (condition & G_IO_OUT))
            rc = mosquitto_loop_write(session->handle, 1);
        return session->afterWork(rc, readErrno);
    }

    static gboolean onTick(gpointer data)
    {
        auto* session = static_cast<Session*>(data);
        return session->afterWork(mosquitto_loop_misc(session->handle), errno);
    }

    // After libmosquitto ran: a failure ends the session, else the watch follows its wants.
    gboolean afterWork(int rc, int savedErrno)
    {
        if (closed)
            return G_SOURCE_REMOVE;
        if (rc != MOSQ_ERR_SUCCESS) {
            if (auto client = owner.lock())
                client->sessionEnded(*this, errorText(rc, savedErrno));
            return G_SOURCE_REMOVE;
        }
        watch();
        return G_SOURCE_CONTINUE;
    }
};

namespace {

MqttPushClient::Session* sessionOf(void* data) { return static_cast<MqttPushClient::Session*>(data); }

}  // namespace

void MqttPushClient::globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

void MqttPushClient::install() { PushClient::setShared(std::make_shared<MqttPushClient>()); }

bool MqttPushClient::isLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "localhost.")
        return true;
    in_addr v4 {};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::optional<MqttPushClient::Settings> MqttPushClient::readSettings(const std::string& path,
                                                                     const std::string& bundlePath, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "no settings file";
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    Value json = Value::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        error = "the settings file is not a JSON object";
        return std::nullopt;
    }
    Settings settings;
    auto integer = [&](const char* key, int low, int high, int fallback, int& out) {
        if (!json.contains(key)) {
            out = fallback;
            return fallback >= low;
        }
        const Value& value = json[key];
        if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high)
            return false;
        out = static_cast<int>(value.get<long long>());
        return true;
    };
    if (!json.contains("host") || !json["host"].is_string() || json["host"].get<std::string>().empty()) {
        error = "\"host\" must be a host name";
        return std::nullopt;
    }
    settings.host = json["host"].get<std::string>();
    if (!integer("port", 1, 65535, 0, settings.port)) {
        error = "\"port\" must be a number from 1 to 65535";
        return std::nullopt;
    }
    if (json.contains("tls")) {
        if (!json["tls"].is_boolean()) {
            error = "\"tls\" must be true or false";
            return std::nullopt;
        }
        settings.tls = json["tls"].get<bool>();
    }
    if (json.contains("ca_file")) {
        if (!json["ca_file"].is_string() || json["ca_file"].get<std::string>().empty()) {
            error = "\"ca_file\" must be a file name";
            return std::nullopt;
        }
        settings.caFile = json["ca_file"].get<std::string>();
        if (settings.caFile.front() != '/')
            settings.caFile = bundlePath + "/" + settings.caFile;
    }
    if (!integer("keepalive", 5, 65535, 60, settings.keepalive)) {
        error = "\"keepalive\" must be a number of seconds from 5 to 65535";
        return std::nullopt;
    }
    if (!integer("qos", 0, 2, 1, settings.qos)) {
        error = "\"qos\" must be 0, 1 or 2";
        return std::nullopt;
    }
    if (!settings.tls && !isLoopbackHost(settings.host)) {
        error = "plain MQTT is allowed on a loopback address only: set \"tls\" to true";
        return std::nullopt;
    }
    return settings;
}

MqttPushClient::MqttPushClient(std::string settingsPath)
    : m_settingsPath(std::move(settingsPath))
{
}

MqttPushClient::~MqttPushClient()
{
    if (m_session) {
        m_session->closed = true;
        m_session->removeWatches();
    }
}

void MqttPushClient::configure()
{
    assertMainThread("MqttPushClient::configure");
    std::string path = m_settingsPath;
    std::string bundlePath;
    if (auto bundle = Bundle::main())
        bundlePath = bundle->path();
    if (path.empty())
        path = bundlePath + "/" + kSettingsFileName;
    std::string error;
    m_settings = readSettings(path, bundlePath, error);
    if (!m_settings) {
        log("PushClient: not configured (" + error + " in " + path + "): no registration token, no connection");
        return;
    }
    UserDefaults& defaults = UserDefaults::standard();
    if (auto stored = defaults.string(kTokenKey); stored && isTokenText(*stored)) {
        std::lock_guard lock(m_tokenMutex);
        m_token = *stored;
        return;
    }
    setToken(randomHexSecret(kTokenBytes));
    // Observers are registered after configure(): the first token is announced later.
    std::weak_ptr<MqttPushClient> weak = weak_from_this();
    mainQueue().post([weak] {
        if (auto client = weak.lock())
            client->postTokenRefresh();
    });
}

void MqttPushClient::setToken(std::string token)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(kTokenKey, token);
    defaults.synchronize();
    std::lock_guard lock(m_tokenMutex);
    m_token = std::move(token);
}

std::optional<std::string> MqttPushClient::token() const
{
    std::lock_guard lock(m_tokenMutex);
    return m_token;
}

bool MqttPushClient::isConnected() const { return m_session && m_session->connected; }

void MqttPushClient::connect(ConnectCompletion completion)
{
    assertMainThread("MqttPushClient::connect");
    closeSession();
    if (!m_settings || !token()) {
        if (completion)
            completion(std::string("the push client is not configured"));
        return;
    }
    open(Role::Channel, std::move(completion));
}

void MqttPushClient::disconnect()
{
    assertMainThread("MqttPushClient::disconnect");
    closeSession();
    const std::uint64_t generation = ++m_generation;
    // In the background the session receives for the notification centre until the
    // next connect() takes it back for the channel.
    std::weak_ptr<MqttPushClient> weak = weak_from_this();
    mainQueue().post([weak, generation] {
        auto client = weak.lock();
        if (!client || client->m_generation != generation || client->m_session || !client->m_settings
            || !client->token() || Application::shared()->state() != ApplicationState::Background)
            return;
        client->open(Role::Background, {});
    });
}

void MqttPushClient::open(Role role, ConnectCompletion completion)
{
    ++m_generation;
    auto session = std::make_shared<Session>();
    session->owner = weak_from_this();
    session->role = m_freshStartDone ? role : Role::FreshStart;
    session->then = role;
    session->completion = std::move(completion);
    const std::string id = *token();
    session->handle = mosquitto_new(id.c_str(), session->role == Role::FreshStart, session.get());
    if (!session->handle) {
        if (session->completion)
            session->completion(std::string("the MQTT client could not be made"));
        return;
    }
    mosquitto_int_option(session->handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(session->handle, [](mosquitto*, void* data, int rc) {
        auto* session = sessionOf(data);
        if (auto client = session->owner.lock(); client && !session->closed) {
            client->m_inCallback = true;
            client->sessionConnected(*session, rc);
            client->m_inCallback = false;
        }
    });
    mosquitto_disconnect_callback_set(session->handle, [](mosquitto*, void* data, int rc) {
        auto* session = sessionOf(data);
        if (auto client = session->owner.lock(); client && !session->closed) {
            client->m_inCallback = true;
            client->sessionEnded(*session, rc ? mosquitto_strerror(rc) : "disconnected");
            client->m_inCallback = false;
        }
    });
    mosquitto_message_callback_set(session->handle, [](mosquitto*, void* data, const mosquitto_message* message) {
        auto* session = sessionOf(data);
        auto client = session->owner.lock();
        if (!client || session->closed || session->role == Role::FreshStart)
            return;
        client->m_inCallback = true;
        client->messageArrived(message->topic ? message->topic : "",
                               std::string(message->payload ? static_cast<const char*>(message->payload) : "",
                                           message->payload ? static_cast<std::size_t>(message->payloadlen) : 0),
                               message->mid);
        client->m_inCallback = false;
    });
    const Settings settings = *m_settings;
    if (settings.tls) {
        int rc = settings.caFile.empty() ? mosquitto_int_option(session->handle, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                                         : mosquitto_tls_set(session->handle, settings.caFile.c_str(), nullptr,
                                                             nullptr, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(session->handle, 1, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(session->handle, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            if (session->completion)
                session->completion("TLS could not be set up: " + errorText(rc, errno));
            return;
        }
    }
    m_session = session;
    // The connect call resolves the host name: off the main thread, while nothing else
    // touches the handle (the main thread waits for socketReady).
    backgroundQueue().submit([session, settings] {
        const int rc = mosquitto_connect_async(session->handle, settings.host.c_str(), settings.port, settings.keepalive);
        const int savedErrno = errno;
        mainQueue().post([session, rc, savedErrno] {
            auto client = session->owner.lock();
            if (!client || session->closed)
                return;
            session->socketReady = true;
            if (rc != MOSQ_ERR_SUCCESS) {
                client->sessionEnded(*session, errorText(rc, savedErrno));
                return;
            }
            session->watch();
            session->timerId = g_timeout_add_seconds(1, Session::onTick, session.get());
        });
    });
}

void MqttPushClient::closeSession(std::function<void()> after)
{
    if (!m_session) {
        if (after)
            after();
        return;
    }
    auto session = std::move(m_session);
    session->closed = true;
    session->removeWatches();
    auto goodbye = [session, after = std::move(after)] {
        if (session->socketReady && session->connected) {
            mosquitto_disconnect(session->handle);
            mosquitto_loop_write(session->handle, 1);
        }
        if (after)
            after();
    };
    // Never inside one of the handle's own callbacks: then on the next pass. The handle
    // goes with its last holder, never under a caller that still uses the session.
    if (m_inCallback)
        mainQueue().post(std::move(goodbye));
    else
        goodbye();
    mainQueue().post([session] {});
}

void MqttPushClient::sessionConnected(Session& session, int rc)
{
    if (m_session.get() != &session)
        return;
    if (rc != 0) {
        std::string reason = mosquitto_connack_string(rc);
        auto completion = std::move(session.completion);
        closeSession();
        if (rc == 2 && !m_tokenRotated)  // identifier rejected
            rotateToken();
        if (completion)
            completion(reason);
        return;
    }
    session.connected = true;
    m_tokenRotated = false;
    if (session.role == Role::FreshStart) {
        // The session is clear of what was queued before this run; the real one follows
        // once the broker has been told goodbye (a disconnect meanwhile supersedes it).
        m_freshStartDone = true;
        const std::uint64_t generation = ++m_generation;
        std::weak_ptr<MqttPushClient> weak = weak_from_this();
        closeSession([weak, generation, completion = std::move(session.completion), role = session.then]() mutable {
            auto client = weak.lock();
            if (client && client->m_generation == generation && !client->m_session)
                client->open(role, std::move(completion));
        });
        return;
    }
    // The channel subscribes again to what was asked for; the background session needs
    // nothing: the persistent session at the broker holds the subscriptions (a SUBSCRIBE
    // crossing the broker's first queued message got the session dropped there).
    if (session.role == Role::Channel) {
        for (const auto& topic : m_topics)
            mosquitto_subscribe(session.handle, nullptr, topic.c_str(), m_settings->qos);
    }
    if (auto completion = std::move(session.completion))
        completion(std::nullopt);
}

void MqttPushClient::sessionEnded(Session& session, const std::string& reason)
{
    if (m_session.get() != &session)
        return;
    auto completion = std::move(session.completion);
    if (session.connected)
        log("PushClient: the connection to the push service ended: " + reason);
    closeSession();
    if (completion)
        completion(reason);
}

void MqttPushClient::rotateToken()
{
    log("PushClient: the push service refused the registration token; a new one was made");
    m_tokenRotated = true;
    setToken(randomHexSecret(kTokenBytes));
    std::weak_ptr<MqttPushClient> weak = weak_from_this();
    mainQueue().post([weak] {
        if (auto client = weak.lock())
            client->postTokenRefresh();
    });
}

void MqttPushClient::messageArrived(const std::string& topic, const std::string& payload, int mid)
{
    if (payload.size() > kMaxPayloadBytes) {
        log("PushClient: a message on " + topic + " was dropped: " + std::to_string(payload.size())
            + " bytes, more than " + std::to_string(kMaxPayloadBytes));
        return;
    }
    Value value = Value::parse(payload, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        log("PushClient: a message on " + topic + " was dropped: it is not a JSON object ("
            + std::to_string(payload.size()) + " bytes)");
        return;
    }
    value[kMessageIdKey] = std::to_string(mid);
    UserNotificationCenter::shared()->deliverRemoteNotification(std::move(value));
}

void MqttPushClient::subscribeOnMainThread(const std::string& path)
{
    if (mosquitto_sub_topic_check(path.c_str()) != MOSQ_ERR_SUCCESS) {
        log("PushClient: refused to subscribe to a topic the MQTT client does not take");
        return;
    }
    m_topics.insert(path);
    if (isConnected()) {
        mosquitto_subscribe(m_session->handle, nullptr, path.c_str(), m_settings->qos);
        m_session->watch();
    }
}

void MqttPushClient::unsubscribeOnMainThread(const std::string& path)
{
    m_topics.erase(path);
    if (isConnected()) {
        mosquitto_unsubscribe(m_session->handle, nullptr, path.c_str());
        m_session->watch();
    }
}

}  // namespace plat

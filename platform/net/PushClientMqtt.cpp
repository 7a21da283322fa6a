/*
 * Runs the push connection through a separate channel process. Each Session spawns the channel
 * program over a SOCK_SEQPACKET socket pair, sends it an Open frame built from the JSON settings,
 * and reads Connected, Refused, Ended, Message and Dropped frames back on the GLib main loop. The
 * client keeps at most one current session in m_session and one leaving session in m_leaving, and
 * a new process is started only once the leaving one has exited. m_generation rises on each open,
 * disconnect and restart so that stale delayed tasks do nothing. The token is stored in
 * UserDefaults and sent as the MQTT client id.
 */
#include "platform/net/PushClientMqtt.h"

#include <glib-unix.h>
#include <glib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/GUniquePtr.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SecureRandom.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/UserNotificationCenter.h"

namespace plat {

namespace {

using pushchannel::FrameType;

// isTokenText accepts exactly twice this many characters, all of them lowercase hex digits.
constexpr std::size_t kTokenBytes = 16;
// What may wait for a channel that does not read before it counts as stuck.
constexpr std::size_t kMostQueuedBytes = 1 << 20;

bool isTokenText(const std::string& text)
{
    // A stored value of the wrong length or with uppercase letters fails here, and configure makes
    // a new token.
    if (text.size() != kTokenBytes * 2)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string programBesideThisOne()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // Gives the empty string when the link cannot be read; startSession then fails the start with
    // "no program".
    return error ? std::string() : (self.parent_path() / MqttPushClient::kChannelProgramName).string();
}

// Why a channel process ended, for the log.
std::string describeExit(int waitStatus)
{
    if (WIFSIGNALED(waitStatus))
        return "killed by signal " + std::to_string(WTERMSIG(waitStatus)) + " (" + strsignal(WTERMSIG(waitStatus)) + ")";
    // Checks a signal first, then any end that was not a normal exit, then the channel's own exit
    // codes.
    if (!WIFEXITED(waitStatus))
        return "ended";
    switch (WEXITSTATUS(waitStatus)) {
    case pushchannel::kExitPacketTooLarge:
        return "a packet from the broker was larger than its memory limit";
    case pushchannel::kExitBadFrame:
        return "it was sent a frame it does not take";
    default:
        return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
    }
}

// Answers a connect, or logs what no one asked to hear.
void fail(MqttPushClient::ConnectCompletion& completion, const Error& error)
{
    // Background and restarted sessions have no completion, and neither has one that was let go,
    // so their errors are only logged.
    if (completion)
        completion(error);
    else
        log("PushClient: " + error.reason());
}

}  // namespace

// One connection to the broker: a channel process, its socket and its watches. Held by
// the client while it is the current one and by its child watch until the process is
// gone, so a session the client let go still hands on what its channel received.
struct MqttPushClient::Session : std::enable_shared_from_this<Session> {
    // A weak reference, so a session kept alive by its child watch does not keep the client alive.
    std::weak_ptr<MqttPushClient> owner;
    Role role = Role::Channel;
    ConnectCompletion completion;
    GPid pid = 0;
    int pidFd = -1;  // kills the process even after it was reaped: never another one
    int fd = -1;
    guint socketWatch = 0;
    // The conditions of the installed socket watch, so watch() reinstalls it only when they
    // change.
    GIOCondition watched {};
    std::deque<std::string> outgoing;
    // The sum of the sizes in outgoing, checked against kMostQueuedBytes.
    std::size_t queuedBytes = 0;
    // Read by channelStopped to decide whether the connection lasted long enough to reset the
    // restart delay.
    std::chrono::steady_clock::time_point connectedAt;
    bool connected = false;
    bool closed = false;    // the client let it go: its answers no longer count
    bool answered = false;  // the channel said how its connection ended
    bool started = false;   // its process was started
    bool exited = false;    // its process is gone

    // Removes the watch and closes both descriptors but sends no signal; a process still running
    // is left to end by itself.
    ~Session()
    {
        stopReading();
        if (pidFd >= 0)
            ::close(pidFd);
    }

    // Starts the channel process.
    ErrorOr<void> start(const std::string& program)
    {
        constexpr const char* kCannotStart = "the push channel could not be started";
        int pair[2];
        // SEQPACKET keeps each record's boundaries. CLOEXEC keeps both ends out of other programs,
        // and the child gets its end only through the explicit descriptor mapping below.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return Error::fromErrno(kCannotStart);
        ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
        const gchar* argv[] = { program.c_str(), nullptr };
        const gint sourceFds[] = { pair[1] };
        const gint targetFds[] = { pushchannel::kChannelDescriptor };
        GUniqueOutPtr<GError> spawnError;
        // DO_NOT_REAP_CHILD leaves reaping to the child watch below, which then receives the wait
        // status.
        const gboolean spawned = g_spawn_async_with_pipes_and_fds(
            nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, -1, -1, -1, sourceFds, targetFds, 1,
            &pid, nullptr, nullptr, nullptr, spawnError.outPtr());
        ::close(pair[1]);
        if (!spawned) {
            ::close(pair[0]);
            return errorFromGError(spawnError.get(), kCannotStart);
        }
        fd = pair[0];
        started = true;
        // If this fails, pidFd stays -1 and stop() can only stop reading.
        pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        // The watch's data is a heap shared_ptr that keeps the session alive until the process is
        // reaped; the destroy notify deletes it.
        g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, onExit, new std::shared_ptr<Session>(shared_from_this()),
                               [](gpointer data) { delete static_cast<std::shared_ptr<Session>*>(data); });
        watch();
        return {};
    }

    void send(FrameType type, const std::string& body)
    {
        auto record = pushchannel::encodeFrame(type, body);
        if (!record) {
            log("PushClient: a request too long for the push channel was not sent");
            return;
        }
        if (fd < 0 || closed)
            return;
        // Sends directly only while nothing is queued, so records keep their order.
        if (outgoing.empty() && pushchannel::sendRecord(fd, *record, false))
            return;
        // With an empty queue, any error other than would-block means the peer is gone; the record
        // is dropped.
        if (outgoing.empty() && errno != EAGAIN && errno != EWOULDBLOCK)
            return;  // the channel is gone: its child watch tells the client
        // Example: with 1,048,000 bytes queued, a 600-byte record gives 1,048,600, which is more
        // than 1,048,576, so the channel is stopped.
        if (queuedBytes + record->size() > kMostQueuedBytes) {
            stop("does not read what the host sends");
            return;
        }
        queuedBytes += record->size();
        outgoing.push_back(std::move(*record));
        // The queue is no longer empty, so the watch now adds G_IO_OUT.
        watch();
    }

    // Ends the channel process at once; its child watch tells the client.
    void stop(const std::string& why)
    {
        log("PushClient: the push channel " + why + "; it is stopped");
        if (pidFd >= 0)
            ::syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0);
        stopReading();
    }

    // Shuts the host's side for writing: the channel tells the broker goodbye and exits,
    // and what it sent until then is still read.
    void letGo()
    {
        // Once closed is set, handle ignores Connected, Refused and Ended for the client, and the
        // completion is dropped without being called.
        closed = true;
        completion = nullptr;
        outgoing.clear();
        queuedBytes = 0;
        if (fd >= 0) {
            ::shutdown(fd, SHUT_WR);
            watch();
        }
    }

    void stopReading()
    {
        if (socketWatch)
            g_source_remove(socketWatch);
        socketWatch = 0;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // (Re)installs the socket watch: in, and out while frames wait.
    void watch()
    {
        // HUP and ERR are always watched. OUT is watched only while frames wait, since a writable
        // socket would otherwise wake the loop again and again.
        const auto wanted = static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR | (outgoing.empty() ? 0 : G_IO_OUT));
        if (fd < 0 || (socketWatch && wanted == watched))
            return;
        if (socketWatch)
            g_source_remove(socketWatch);
        watched = wanted;
        // The raw pointer stays valid because the destructor removes the watch through
        // stopReading.
        socketWatch = g_unix_fd_add(fd, wanted, onSocket, this);
    }

    static gboolean onSocket(gint /*fd*/, GIOCondition condition, gpointer data)
    {
        // A handler may drop every other owner, for example when closeSession clears m_session, so
        // this local reference keeps the session alive until the callback returns.
        auto session = static_cast<Session*>(data)->shared_from_this();  // whatever the handlers let go
        if (condition & G_IO_OUT)
            session->flush();
        if (condition & (G_IO_IN | G_IO_HUP | G_IO_ERR))
            session->readFrames();
        // The watch is always kept here; stopReading is what removes it.
        return G_SOURCE_CONTINUE;
    }

    void flush()
    {
        while (!outgoing.empty() && fd >= 0) {
            if (!pushchannel::sendRecord(fd, outgoing.front(), false)) {
                // A hard error drops the whole queue; would-block leaves the rest for the next
                // G_IO_OUT.
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    outgoing.clear();
                break;
            }
            queuedBytes -= outgoing.front().size();
            outgoing.pop_front();
        }
        if (outgoing.empty())
            queuedBytes = 0;
        watch();
    }

    void readFrames()
    {
        while (fd >= 0) {
            pushchannel::Frame frame;
            // Reads until the socket would block. Closed only stops reading, because the exit is
            // reported by the child watch; Invalid kills the process.
            switch (pushchannel::receiveFrame(fd, frame, false)) {
            case pushchannel::Received::WouldBlock:
                return;
            case pushchannel::Received::Closed:
                stopReading();
                return;
            case pushchannel::Received::Invalid:
                stop("sent a malformed frame");
                return;
            case pushchannel::Received::Frame:
                break;
            }
            auto client = owner.lock();
            // Once the client is gone, nothing more is read.
            if (!client) {
                stopReading();
                return;
            }
            handle(*client, frame);
        }
    }

    void handle(MqttPushClient& client, const pushchannel::Frame& frame)
    {
        switch (frame.type) {
        case FrameType::Message:
            // A Message that arrives before Connected counts as malformed and kills the channel.
            if (auto message = pushchannel::decodeMessage(frame.body); message && connected)
                client.messageArrived(*message);
            else
                stop("sent a malformed message");
            return;
        case FrameType::Dropped:
            if (auto dropped = pushchannel::decodeDropped(frame.body))
                log("PushClient: a message on " + dropped->topic + " was dropped: "
                    + (dropped->size > kMaxPayloadBytes ? std::to_string(dropped->size) + " bytes, more than "
                                                              + std::to_string(kMaxPayloadBytes)
                                                        : std::string("its topic is longer than the channel takes")));
            else
                stop("sent a malformed frame");
            return;
        case FrameType::Connected:
            // A Connected frame with a body falls through to the malformed-frame stop.
            if (!frame.body.empty())
                break;
            // Only the first Connected of a session that was not let go reaches the client.
            if (!closed && !connected) {
                connected = true;
                connectedAt = std::chrono::steady_clock::now();
                client.sessionConnected(*this, std::nullopt);
            }
            return;
        case FrameType::Refused:
            if (auto refusal = pushchannel::decodeRefusal(frame.body)) {
                // answered tells channelExited that the channel reported its own end, so the later
                // exit is not reported as a stop as well.
                answered = true;
                if (!closed)
                    client.sessionConnected(*this, std::move(refusal));
                return;
            }
            // A Refused body that does not decode falls through to the malformed-frame stop.
            break;
        case FrameType::Ended:
            answered = true;
            if (!closed)
                client.sessionEnded(*this, Error::fromCode(PushError::Ended, frame.body));
            return;
        // These types only go from host to channel, so receiving one counts as malformed.
        case FrameType::Open:
        case FrameType::Subscribe:
        case FrameType::Unsubscribe:
            break;
        }
        stop("sent a malformed frame");
    }

    static void onExit(GPid pid, gint status, gpointer data)
    {
        // A copy, because the heap shared_ptr is deleted by the destroy notify after this callback
        // returns.
        auto session = *static_cast<std::shared_ptr<Session>*>(data);
        g_spawn_close_pid(pid);
        // Reading first lets a last Ended or Refused set answered before channelExited decides
        // whether the exit was unexpected.
        session->readFrames();  // what it sent before it went
        session->stopReading();
        session->exited = true;
        if (auto client = session->owner.lock())
            client->channelExited(*session, status);
    }
};

ServiceUndo MqttPushClient::install() { return PushClient::service().install(std::make_shared<MqttPushClient>()); }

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

ErrorOr<MqttPushClient::Settings> MqttPushClient::readSettings(const std::string& path, const std::string& bundlePath)
{
    auto unusable = [](const char* why) { return Error::fromCode(PushError::NotConfigured, why); };
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return unusable("no settings file");
    }
    std::ostringstream text;
    text << file.rdbuf();
    Value json = Value::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return unusable("the settings file is not a JSON object");
    }
    Settings settings;
    // A missing key takes the fallback and passes only if the fallback is at least low: a missing
    // "port" (fallback 0, low 1) fails, while a missing "keepalive" becomes 60.
    auto integer = [&](const char* key, int low, int high, int fallback, int& out) {
        if (!json.contains(key)) {
            out = fallback;
            return fallback >= low;
        }
        const Value& value = json[key];
        // The value must be a JSON integer within bounds, so 1.5 or "1883" is refused.
        if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high)
            return false;
        out = static_cast<int>(value.get<long long>());
        return true;
    };
    if (!json.contains("host") || !json["host"].is_string() || json["host"].get<std::string>().empty()) {
        return unusable("\"host\" must be a host name");
    }
    settings.host = json["host"].get<std::string>();
    if (!integer("port", 1, 65535, 0, settings.port)) {
        return unusable("\"port\" must be a number from 1 to 65535");
    }
    if (json.contains("tls")) {
        if (!json["tls"].is_boolean()) {
            return unusable("\"tls\" must be true or false");
        }
        settings.tls = json["tls"].get<bool>();
    }
    if (json.contains("ca_file")) {
        if (!json["ca_file"].is_string() || json["ca_file"].get<std::string>().empty()) {
            return unusable("\"ca_file\" must be a file name");
        }
        settings.caFile = json["ca_file"].get<std::string>();
        // A relative name is joined to the bundle path: "certs/ca.pem" becomes bundle path +
        // "/certs/ca.pem".
        if (settings.caFile.front() != '/')
            settings.caFile = bundlePath + "/" + settings.caFile;
    }
    if (!integer("keepalive", 5, 65535, 60, settings.keepalive)) {
        return unusable("\"keepalive\" must be a number of seconds from 5 to 65535");
    }
    if (!integer("qos", 0, 2, 1, settings.qos)) {
        return unusable("\"qos\" must be 0, 1 or 2");
    }
    // Without TLS, only loopback hosts pass.
    if (!settings.tls && !isLoopbackHost(settings.host)) {
        return unusable("plain MQTT is allowed on a loopback address only: set \"tls\" to true");
    }
    return settings;
}

MqttPushClient::MqttPushClient(std::string settingsPath, std::string channelProgram)
    : m_settingsPath(std::move(settingsPath))
    , m_channelProgram(channelProgram.empty() ? programBesideThisOne() : std::move(channelProgram))
{
}

MqttPushClient::~MqttPushClient()
{
    // Often at the process's end, when the main queue and its clock may be gone: the
    // channel says goodbye by itself.
    if (m_session)
        m_session->letGo();
}

void MqttPushClient::configure()
{
    assertMainThread("MqttPushClient::configure");
    std::string path = m_settingsPath;
    std::string bundlePath;
    if (auto bundle = Bundle::main())
        bundlePath = bundle->path();
    // Without an explicit path, the settings file is looked up in the main bundle.
    if (path.empty())
        path = bundlePath + "/" + kSettingsFileName;
    auto settings = readSettings(path, bundlePath);
    if (settings.isError()) {
        // Clearing the settings makes later connects answer NotConfigured.
        m_settings.reset();
        log("PushClient: not configured (" + settings.error().reason() + " in " + path
            + "): no registration token, no connection");
        return;
    }
    m_settings = settings.releaseValue();
    UserDefaults& defaults = UserDefaults::standard();
    // A valid stored token is reused and no refresh is announced.
    if (auto stored = defaults.string(kTokenKey); stored && isTokenText(*stored)) {
        std::lock_guard lock(m_tokenMutex);
        m_token = *stored;
        return;
    }
    setToken(randomHexSecret(kTokenBytes));
    // Observers are registered after configure(): the first token is announced later.
    std::weak_ptr<MqttPushClient> weak = weak_from_this();
    // The refresh is posted to the main queue, so observers registered right after configure
    // returns still receive it.
    mainQueue().post([weak] {
        if (auto client = weak.lock())
            client->postTokenRefresh();
    });
}

void MqttPushClient::setToken(std::string token)
{
    UserDefaults& defaults = UserDefaults::standard();
    // The token is saved and synchronized before the in-memory copy changes.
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

int MqttPushClient::channelProcess() const { return m_session && m_session->started ? m_session->pid : 0; }

void MqttPushClient::connect(ConnectCompletion completion)
{
    assertMainThread("MqttPushClient::connect");
    // Any earlier session, a background one included, is let go first, and the restart delay
    // starts over.
    closeSession();
    m_restartDelay = kFirstRestartDelay;
    // Without settings or a token, the completion is answered at once and no process is started.
    if (!m_settings || !token()) {
        if (completion)
            completion(Error::fromCode(PushError::NotConfigured, "the push client is not configured"));
        return;
    }
    open(Role::Channel, std::move(completion));
}

void MqttPushClient::disconnect()
{
    assertMainThread("MqttPushClient::disconnect");
    closeSession();
    // The increment makes any pending restart or earlier background task do nothing.
    const std::uint64_t generation = ++m_generation;
    // In the background the session receives for the notification centre until the
    // next connect() takes it back for the channel.
    std::weak_ptr<MqttPushClient> weak = weak_from_this();
    mainQueue().post([weak, generation] {
        auto client = weak.lock();
        // The background session opens only if this task is still the latest one, no session
        // exists, the client is configured and the application is in the background.
        if (!client || client->m_generation != generation || client->m_session || !client->m_settings
            || !client->token() || Application::shared()->state() != ApplicationState::Background)
            return;
        client->open(Role::Background, {});
    });
}

void MqttPushClient::open(Role role, ConnectCompletion completion)
{
    // Voids pending restart and background tasks so they cannot open a second session.
    ++m_generation;
    auto session = std::make_shared<Session>();
    session->owner = weak_from_this();
    session->role = role;
    session->completion = std::move(completion);
    // The new session becomes current even while it waits; channelExited starts it once the
    // leaving process has ended.
    m_session = session;
    // One channel process at a time: a late CONNECT of one that is leaving would take the
    // session over from the new one at the broker.
    if (!m_leaving)
        startSession(session);
}

void MqttPushClient::startSession(const std::shared_ptr<Session>& session)
{
    // Callers open only with settings present, so this dereference relies on that check.
    const Settings& settings = *m_settings;
    pushchannel::OpenRequest request;
    request.host = settings.host;
    request.port = static_cast<std::uint32_t>(settings.port);
    request.tls = settings.tls;
    request.caFile = settings.caFile;
    request.keepalive = static_cast<std::uint32_t>(settings.keepalive);
    request.qos = static_cast<std::uint8_t>(settings.qos);
    request.clientId = token().value_or("");
    // Asks for a clean start until one connect has succeeded; after that the broker's persistent
    // session is kept.
    request.cleanStart = !m_freshStartDone;
    auto openFrame = pushchannel::encodeFrame(FrameType::Open, pushchannel::encodeOpen(request));
    ErrorOr<void> started;
    if (!openFrame)
        started = Error::fromCode(PushError::Settings, "the push client's settings are too long");
    else if (m_channelProgram.empty())
        started = Error::fromCode(PushError::ChannelStart, "the push channel could not be started: no program");
    else
        started = session->start(m_channelProgram);
    // A session that could not start is dropped, and its completion is answered or the error is
    // logged.
    if (started.isError()) {
        auto completion = std::move(session->completion);
        m_session.reset();
        fail(completion, started.error());
        return;
    }
    // If the Open frame cannot be sent, the process is killed; its exit then reaches
    // channelStopped, which answers the completion.
    if (!pushchannel::sendRecord(session->fd, *openFrame, false))
        session->stop("could not be told where to connect");  // its child watch answers
}

void MqttPushClient::closeSession()
{
    // m_session is cleared before letGo, so callbacks made from here on no longer match the
    // current session.
    auto session = std::move(m_session);
    if (!session)
        return;
    session->letGo();
    // A session that never started or has already exited needs no wait.
    if (!session->started || session->exited)
        return;
    // Its goodbye takes a moment; one that takes longer is stuck (in a connect).
    m_leaving = session;
    std::weak_ptr<Session> weak = session;
    // The weak reference adds no owner; once kLeavingTime has passed, a process that still has not
    // exited is killed.
    mainQueue().postAfter(kLeavingTime, [weak] {
        if (auto leaving = weak.lock(); leaving && !leaving->exited)
            leaving->stop("did not end when it was let go");
    });
}

void MqttPushClient::channelExited(Session& session, int waitStatus)
{
    // Only a session that was neither let go nor told how it ended reports an unexpected stop.
    if (!session.closed && !session.answered)
        channelStopped(session, waitStatus);
    if (m_leaving.get() != &session)
        return;
    m_leaving.reset();
    // The leaving process is gone, so the current session that was held back now starts.
    if (m_session && !m_session->started)
        startSession(m_session);
}

void MqttPushClient::sessionConnected(Session& session, std::optional<pushchannel::Refusal> refusal)
{
    // Answers from sessions that are no longer current are ignored.
    if (m_session.get() != &session)
        return;
    if (refusal) {
        auto completion = std::move(session.completion);
        closeSession();
        // The token is rotated once per failing run; m_tokenRotated blocks a second rotation until
        // a connect succeeds and clears it.
        if (refusal->code == pushchannel::kClientIdNotValid && !m_tokenRotated)
            rotateToken();
        fail(completion, Error::fromCode(PushError::Refused, refusal->reason));
        return;
    }
    m_tokenRotated = false;
    m_freshStartDone = true;
    // The channel subscribes again to what was asked for; the background session needs
    // nothing: the persistent session at the broker holds the subscriptions (a SUBSCRIBE
    // crossing the broker's first queued message got the session dropped there).
    if (session.role == Role::Channel) {
        // Every remembered topic is sent again on the new connection.
        for (const auto& topic : m_topics)
            session.send(FrameType::Subscribe, topic);
    }
    if (auto completion = std::move(session.completion))
        completion({});
}

void MqttPushClient::sessionEnded(Session& session, const Error& error)
{
    if (m_session.get() != &session)
        return;
    auto completion = std::move(session.completion);
    // The loss is logged only if the session had connected; the completion, if any, still receives
    // the error.
    if (session.connected)
        log("PushClient: the connection to the push service ended: " + error.reason());
    closeSession();
    if (completion)
        completion(error);
}

void MqttPushClient::channelStopped(Session& session, int waitStatus)
{
    if (m_session.get() != &session)
        return;
    auto completion = std::move(session.completion);
    const Error stopped = Error::fromCode(PushError::Ended, "the push channel stopped: " + describeExit(waitStatus));
    const bool wasConnected = session.connected;
    const Role role = session.role;
    // A session that stayed connected at least kMostRestartDelay resets the backoff before it is
    // doubled below.
    if (wasConnected && std::chrono::steady_clock::now() - session.connectedAt >= kMostRestartDelay)
        m_restartDelay = kFirstRestartDelay;  // it lasted: a stop now is no loop
    closeSession();
    // A session that never connected fails its connect and is not restarted.
    if (!wasConnected) {
        fail(completion, stopped);
        return;
    }
    const Duration delay = m_restartDelay;
    // Each restart doubles the wait: kFirstRestartDelay, then twice that, then four times, capped
    // at kMostRestartDelay.
    m_restartDelay = std::min(m_restartDelay * 2, kMostRestartDelay);
    log("PushClient: " + stopped.reason() + "; it starts again in " + std::to_string(static_cast<int>(delay.count()))
        + " s");
    const std::uint64_t generation = ++m_generation;
    std::weak_ptr<MqttPushClient> weak = weak_from_this();
    mainQueue().postAfter(delay, [weak, generation, role] {
        auto client = weak.lock();
        // A connect or disconnect in the meantime changes the generation, and the restart then
        // does nothing; a restart reopens with the same role and no completion.
        if (client && client->m_generation == generation && !client->m_session && client->m_settings && client->token())
            client->open(role, {});
    });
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

void MqttPushClient::messageArrived(const pushchannel::Message& message)
{
    // A payload that is not a JSON object is logged with its size and dropped.
    Value value = Value::parse(message.payload, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        log("PushClient: a message on " + message.topic + " was dropped: it is not a JSON object ("
            + std::to_string(message.payload.size()) + " bytes)");
        return;
    }
    // The id is added as a string and overwrites any field of the same name in the payload.
    value[kMessageIdKey] = std::to_string(message.id);
    UserNotificationCenter::shared()->deliverRemoteNotification(std::move(value));
}

void MqttPushClient::subscribeOnMainThread(const std::string& path)
{
    // Paths longer than a frame body are refused before they are remembered.
    if (path.size() > pushchannel::kMaxFrameBody) {
        log("PushClient: refused to subscribe to a topic longer than the push channel takes");
        return;
    }
    // A set keeps each topic once; it is remembered even while disconnected and sent when the next
    // connection is made.
    m_topics.insert(path);
    if (isConnected())
        m_session->send(FrameType::Subscribe, path);
}

void MqttPushClient::unsubscribeOnMainThread(const std::string& path)
{
    // Erasing a topic that was never subscribed is harmless, and the unsubscribe is still sent
    // while connected.
    m_topics.erase(path);
    if (isConnected())
        m_session->send(FrameType::Unsubscribe, path);
}

}  // namespace plat

/*
 * Validates topic paths and carries subscribe and unsubscribe requests from any thread to the main
 * thread, where the shared client performs them. The shared client lives in a process-wide service
 * registry, and a ScriptedPushClient is made when nothing else was installed. A request is checked
 * by isValidTopicPath, reported through requestMade on the caller's thread, then posted to the
 * main queue holding only a weak reference to the client. The scripted model records each call as
 * a string in order, queues connect completions until completeConnect answers them, and guards its
 * token and request log with their own mutexes because those are touched off the main thread.
 */
#include "platform/net/PushClient.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/UserNotificationCenter.h"

namespace plat {

namespace {
constinit Service<PushClient> g_service("PushClient", ServiceThreads::AnyLocked, service_order::kNet + 40,
                                        &Service<PushClient>::makeNew<ScriptedPushClient>);

constexpr std::size_t kMaxTopicNameBytes = 256;

// '/' is not accepted here, so one name can never span two levels of a path.
bool isTopicCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || c == '.' || c == '~' || c == '%';
}
}  // namespace

Service<PushClient>& PushClient::service() { return g_service; }
std::shared_ptr<PushClient> PushClient::shared() { return g_service.get(); }
void PushClient::setShared(std::shared_ptr<PushClient> client) { g_service.replace(std::move(client)); }

PushClient::~PushClient() = default;

bool PushClient::isValidTopicName(std::string_view name)
{
    // The empty name is refused; a 256-byte name passes and a 257-byte one does not.
    return !name.empty() && name.size() <= kMaxTopicNameBytes && std::all_of(name.begin(), name.end(), isTopicCharacter);
}

bool PushClient::isValidTopicPath(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return false;
    // Example "/topics/news": drop "/", the next '/' is at 6, check "topics", drop it; drop "/",
    // no '/' remains, check "news", and the path is empty. "/" alone, "//a" and "/a/" each end
    // with an empty level and fail.
    while (!path.empty()) {
        path.remove_prefix(1);  // the "/"
        // std::min turns npos into the remaining size, so the last level runs to the end.
        const std::size_t end = std::min(path.find('/'), path.size());
        if (!isValidTopicName(path.substr(0, end)))
            return false;
        path.remove_prefix(end);
    }
    return true;
}

void PushClient::subscribe(std::string path) { request(std::move(path), true); }

void PushClient::unsubscribe(std::string path) { request(std::move(path), false); }

void PushClient::request(std::string path, bool subscribing)
{
    if (!isValidTopicPath(path)) {
        // Only the length is logged, not the refused path itself.
        log(std::string("PushClient: refused to ") + (subscribing ? "subscribe to" : "unsubscribe from")
            + " a topic that is no plain topic path (" + std::to_string(path.size()) + " bytes)");
        return;
    }
    // Runs on the requester's thread, before anything is posted.
    requestMade();
    // The client's state lives on the main thread; requests come from any thread. The
    // client that was asked is the one that carries it out.
    std::weak_ptr<PushClient> weak = shared();
    mainQueue().post([weak, path = std::move(path), subscribing] {
        auto client = weak.lock();
        // If that client is gone by the time the task runs, the request is dropped without a log
        // line.
        if (!client)
            return;
        if (subscribing)
            client->subscribeOnMainThread(path);
        else
            client->unsubscribeOnMainThread(path);
    });
}

void PushClient::postTokenRefresh()
{
    assertMainThread("PushClient::postTokenRefresh");
    NotificationCenter::defaultCenter().post(PushClientTokenRefreshNotification, this);
}

void ScriptedPushClient::configure() { m_calls.emplace_back("configure"); }

std::optional<std::string> ScriptedPushClient::token() const
{
    std::lock_guard lock(m_tokenMutex);
    return m_token;
}

void ScriptedPushClient::setToken(std::optional<std::string> token)
{
    std::lock_guard lock(m_tokenMutex);
    m_token = std::move(token);
}

void ScriptedPushClient::connect(ConnectCompletion completion)
{
    m_calls.emplace_back("connect");
    // Completions wait in arrival order until completeConnect answers the oldest.
    m_pending.push_back(std::move(completion));
}

void ScriptedPushClient::disconnect()
{
    m_calls.emplace_back("disconnect");
    // The waiting completions are destroyed without being called.
    m_pending.clear();  // superseded attempts never answer
}

bool ScriptedPushClient::completeConnect(const ErrorOr<void>& result)
{
    if (m_pending.empty())
        return false;
    // The completion is taken off the queue before it runs, so it may call connect or
    // completeConnect again.
    auto completion = std::move(m_pending.front());
    m_pending.erase(m_pending.begin());
    // An empty completion still uses up its slot, and the call returns true.
    if (completion)
        completion(result);
    return true;
}

void ScriptedPushClient::simulateMessage(const Value& payload)
{
    UserNotificationCenter::shared()->deliverRemoteNotification(payload);
}

std::size_t ScriptedPushClient::count(std::string_view call) const
{
    // Counts exact matches only: "subscribe" does not match "subscribe /a".
    return static_cast<std::size_t>(std::count(m_calls.begin(), m_calls.end(), call));
}

void ScriptedPushClient::subscribeOnMainThread(const std::string& path) { m_calls.push_back("subscribe " + path); }

void ScriptedPushClient::unsubscribeOnMainThread(const std::string& path) { m_calls.push_back("unsubscribe " + path); }

void ScriptedPushClient::requestMade()
{
    std::lock_guard lock(m_requestsMutex);
    // Takes a lock because requestMade runs on whatever thread made the request.
    m_requestsFromMainThread.push_back(isMainThread());
}

}  // namespace plat

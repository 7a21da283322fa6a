/*
 * Fetches ads over HTTP from the configured server and checks the JSON answer. Each load gets an
 * id and a Pending entry holding its kind, completion, HTTP task and timer. The task delegate
 * gathers status and body and posts the whole Outcome to the main queue, where taskEnded maps it
 * to an error or to parseAnswer's ad. finish is where every completion runs: it cancels the timer
 * and erases the entry first, so a load ends once, whichever of the answer, the timeout or a
 * configuration failure comes first, and a cancelled id finds no entry.
 */
#include "platform/ads/HttpAdLoader.h"

#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UrlRequest.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

namespace plat {

namespace {

// The upper bound for a rewarded ad's duration_ms: 3600 * 1000 ms is one hour.
constexpr double kMaxDurationMilliseconds = 3600 * 1000;

bool isWebUrl(const std::string& text)
{
    auto url = Url::parse(text);
    return url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty();
}

// Builds the BadAnswer error that names the field; for example, badAnswer("\"id\"") reads: The ad
// server's answer has no valid "id".
Error badAnswer(const std::string& what)
{
    return Error::fromCode(AdLoadError::BadAnswer, "The ad server's answer has no valid " + what + ".");
}

}  // namespace

// What the worker saw of one task, handed to the main queue whole.
struct HttpAdLoader::Outcome {
    HttpCompletion completion;
    long status = 0;
    bool tooLarge = false;
    std::string body;
};

class HttpAdLoader::TaskDelegate final : public HttpTaskDelegate {
public:
    TaskDelegate(std::weak_ptr<HttpAdLoader> loader, AdLoadId id)
        : m_loader(std::move(loader))
        , m_id(id)
    {
    }

    // Records the status and lets the transfer go on whatever it is; taskEnded judges it later.
    bool didReceiveResponse(const HttpResponse& response) override
    {
        m_outcome.status = response.status;
        return true;
    }

    bool didReceiveData(const char* data, std::size_t size) override
    {
        // Refuses the chunk that would take the body past kMaxAnswerBytes and stops the transfer
        // by returning false. The flag lets taskEnded report the size instead of the stopped
        // transfer's outcome.
        if (m_outcome.body.size() + size > kMaxAnswerBytes) {
            m_outcome.tooLarge = true;
            return false;
        }
        m_outcome.body.append(data, size);
        return true;
    }

    void didComplete(const HttpCompletion& completion) override
    {
        m_outcome.completion = completion;
        // The outcome is moved into the posted task, so the main queue gets it whole. The weak
        // loader drops an answer for a destroyed loader, and taskEnded ignores an id that has
        // already finished or been cancelled.
        mainQueue().post([loader = m_loader, id = m_id, outcome = std::move(m_outcome)] {
            if (auto self = loader.lock())
                self->taskEnded(id, outcome);
        });
    }

private:
    std::weak_ptr<HttpAdLoader> m_loader;
    AdLoadId m_id;
    Outcome m_outcome;
};

HttpAdLoader::HttpAdLoader(std::optional<std::string> serverURL) { setServerURL(std::move(serverURL)); }

HttpAdLoader::~HttpAdLoader()
{
    // Cancels each pending timer. The pending completions are destroyed with the map and never
    // run.
    for (const auto& [id, pending] : m_pending)
        mainQueue().cancel(pending.timer);
    // The client's end cancels its tasks; their answers find no loader.
}

void HttpAdLoader::setServerURL(std::optional<std::string> serverURL)
{
    // Clears first, so an empty, missing or rejected URL leaves the loader unconfigured, and every
    // later load then fails with NotConfigured.
    m_serverURL.reset();
    m_baseUrl.clear();
    if (!serverURL || serverURL->empty())
        return;
    auto url = Url::parse(*serverURL);
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty()) {
        log("Ads: the ad server URL is not an http or https URL: " + urlForLog(*serverURL));
        return;
    }
    std::string server = *serverURL;
    // Trailing slashes are stripped because requestURL appends "/v1/ad"; a server ending in
    // "api//" gives "api/v1/ad".
    while (server.ends_with('/'))
        server.pop_back();
    m_serverURL = server;
    // A host containing ':' is an IPv6 literal and is put back in brackets. The base keeps scheme,
    // host and port but drops any path, so HTML creatives use the server's origin as their base.
    const bool ipv6 = url->host().find(':') != std::string::npos;
    m_baseUrl = url->scheme() + "://" + (ipv6 ? "[" + url->host() + "]" : url->host())
        + (url->port() ? ":" + std::to_string(*url->port()) : std::string()) + "/";
}

std::string HttpAdLoader::requestURL(const std::string& server, const AdQuery& query)
{
    // Only the unit id is percent-encoded; the kind and size are plain names and digits. Example:
    // unit "a b", a banner, 320 x 50 gives server + "/v1/ad?unit=a%20b&kind=banner&w=320&h=50".
    return server + "/v1/ad?unit=" + Url::percentEncode(query.unitId, Url::CharacterSet::Unreserved)
        + "&kind=" + adKindName(query.kind) + "&w=" + std::to_string(query.width) + "&h=" + std::to_string(query.height);
}

HttpClient& HttpAdLoader::client()
{
    // The client is created on first use, so a loader that never reaches a configured server has
    // none.
    if (!m_client)
        m_client = std::make_unique<HttpClient>();  // no cookie file: the jar stays in memory
    return *m_client;
}

AdLoadId HttpAdLoader::load(const AdQuery& query, AdLoadCompletion completion)
{
    const AdLoadId id = m_nextId++;
    // The Pending entry is made before any check, so even the unconfigured path has an id that
    // cancel() can withdraw.
    Pending& pending = m_pending[id];
    pending.kind = query.kind;
    pending.completion = std::move(completion);
    std::weak_ptr<HttpAdLoader> weakSelf = weak_from_this();
    if (!m_serverURL) {
        // The failure is posted with a zero delay rather than called here, which keeps the rule
        // that a loader never answers inside load(). Storing the timer id lets cancel() stop it.
        pending.timer = mainQueue().postAfter(Duration(0), [weakSelf, id] {
            if (auto self = weakSelf.lock())
                self->finish(id, Error::fromCode(AdLoadError::NotConfigured, "No ad server is configured."));
        });
        return id;
    }
    auto url = Url::parse(requestURL(*m_serverURL, query));
    // A request URL that does not parse gets the same NotConfigured error as a missing server.
    if (!url) {
        pending.timer = mainQueue().postAfter(Duration(0), [weakSelf, id] {
            if (auto self = weakSelf.lock())
                self->finish(id, Error::fromCode(AdLoadError::NotConfigured, "No ad server is configured."));
        });
        return id;
    }
    UrlRequest request(*url);
    request.setValueForHttpHeaderField("Accept", "application/json");
    HttpTaskOptions options;
    options.useCookieJar = false;
    pending.task = client().start(std::move(request), std::move(options), std::make_shared<TaskDelegate>(weakSelf, id));
    // The timeout races the task: whichever reaches finish first erases the entry, and the other
    // then finds nothing.
    pending.timer = mainQueue().postAfter(m_timeout, [weakSelf, id] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        auto it = self->m_pending.find(id);
        if (it == self->m_pending.end())
            return;
        // The timer id is zeroed because this timer has already fired; the task is then cancelled
        // and the load fails with TimedOut.
        it->second.timer = 0;
        self->client().cancel(it->second.task);
        self->finish(id, Error::fromCode(AdLoadError::TimedOut, "Timed out."));
    });
    return id;
}

void HttpAdLoader::cancel(AdLoadId id)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    mainQueue().cancel(it->second.timer);
    // The task is set only on the network path, and m_client exists only once client() has run, so
    // both are checked before cancelling.
    if (it->second.task && m_client)
        m_client->cancel(it->second.task);
    m_pending.erase(it);
}

void HttpAdLoader::finish(AdLoadId id, ErrorOr<Ad> result)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    mainQueue().cancel(it->second.timer);
    // The completion is moved out and the entry erased before it runs, so a completion that starts
    // a new load or cancels another works on a map this call no longer touches.
    auto completion = std::move(it->second.completion);
    m_pending.erase(it);
    completion(std::move(result));
}

void HttpAdLoader::taskEnded(AdLoadId id, const Outcome& outcome)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    const AdKind kind = it->second.kind;
    // An oversize body takes precedence over whatever outcome the stopped transfer reported.
    if (outcome.tooLarge)
        return finish(id, Error::fromCode(AdLoadError::BadAnswer, "The ad server's answer is too large."));
    switch (outcome.completion.outcome) {
    case HttpCompletion::Outcome::Finished:
        break;
    case HttpCompletion::Outcome::Failed:
        return finish(id, Error::fromCode(AdLoadError::NetworkError,
                                          "The ad server could not be reached: " + outcome.completion.errorText));
    case HttpCompletion::Outcome::Stopped:
    case HttpCompletion::Outcome::Cancelled:
        return finish(id, Error::fromCode(AdLoadError::NetworkError, "The ad request was cancelled."));
    }
    // Only a finished transfer gets here. Status 204 means no fill, and any status other than 200
    // is a server error; for example, 503 gives "The ad server answered 503.".
    if (outcome.status == 204)
        return finish(id, Error::fromCode(AdLoadError::NoFill, "No fill."));
    if (outcome.status != 200)
        return finish(id, Error::fromCode(AdLoadError::ServerError, formatC("The ad server answered %ld.", outcome.status)));
    finish(id, parseAnswer(kind, outcome.body, m_baseUrl));
}

ErrorOr<Ad> HttpAdLoader::parseAnswer(AdKind kind, const std::string& body, const std::string& baseUrl)
{
    // Parsed without exceptions: malformed JSON yields a discarded value instead of throwing.
    const Value answer = Value::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        return Error::fromCode(AdLoadError::BadAnswer, "The ad server's answer is not a JSON object.");
    Ad ad;
    ad.baseUrl = baseUrl;
    auto id = answer.find("id");
    if (id == answer.end() || !id->is_string() || id->get<std::string>().empty())
        return badAnswer("\"id\"");
    ad.id = id->get<std::string>();

    auto creative = answer.find("creative");
    if (creative == answer.end() || !creative->is_object())
        return badAnswer("\"creative\"");
    auto html = creative->find("html");
    auto url = creative->find("url");
    const bool hasHtml = html != creative->end();
    const bool hasUrl = url != creative->end();
    // Exactly one of html and url must be present; an answer with both or with neither is
    // rejected.
    if (hasHtml == hasUrl)
        return badAnswer("\"creative\"");
    if (hasHtml) {
        if (!html->is_string())
            return badAnswer("\"creative.html\"");
        ad.html = html->get<std::string>();
    } else {
        // A URL creative must be http or https with a host, the same test that
        // AdCreativeView::create applies before loading it.
        if (!url->is_string() || !isWebUrl(url->get<std::string>()))
            return badAnswer("\"creative.url\"");
        ad.url = url->get<std::string>();
    }

    // Banner and interstitial answers stop here; only rewarded ads need a reward and a duration.
    if (kind != AdKind::Rewarded)
        return ad;
    auto reward = answer.find("reward");
    if (reward == answer.end() || !reward->is_object())
        return badAnswer("\"reward\"");
    auto type = reward->find("type");
    auto amount = reward->find("amount");
    if (type == reward->end() || !type->is_string())
        return badAnswer("\"reward.type\"");
    if (amount == reward->end() || !amount->is_number())
        return badAnswer("\"reward.amount\"");
    ad.reward = AdReward {type->get<std::string>(), amount->get<double>()};
    auto duration = answer.find("duration_ms");
    if (duration == answer.end() || !duration->is_number())
        return badAnswer("\"duration_ms\"");
    const double milliseconds = duration->get<double>();
    // Rejects NaN, infinities, negatives and anything above an hour; 1500 becomes Duration(1.5).
    if (!std::isfinite(milliseconds) || milliseconds < 0 || milliseconds > kMaxDurationMilliseconds)
        return badAnswer("\"duration_ms\"");
    ad.duration = Duration(milliseconds / 1000);
    return ad;
}

}  // namespace plat

/*
 * Condenses a web view's load callbacks into one start and one finish or failure per page with a
 * small state machine. shouldStart moves Idle or Cancelled to WaitingForLoadStart. didStart moves
 * that state to WaitingForLoadFinish with a count of 1, and later starts raise the count. Each
 * finish or failure lowers the count until the last one is forwarded. The inner delegate is locked
 * for each call and skipped if it is gone. An empty reader gives a null current request or an
 * empty location.
 */
#include "HollinLib/HLNUIWebViewDelegate.h"

#include <array>
#include <string_view>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/net/UrlLoadingSchemes.h"

namespace {
// With no '#', find returns npos and substr keeps the whole string.
std::string_view withoutFragment(std::string_view url) { return url.substr(0, url.find('#')); }

long asLong(HLNLoadTrackerState state) { return static_cast<long>(state); }
}  // namespace

HLNUIWebViewDelegate::HLNUIWebViewDelegate(std::weak_ptr<HLNUIWebViewDelegateProtocol> delegate, WebViewReader webView)
    : m_delegate(std::move(delegate))
    , m_webView(std::move(webView))
{
}

std::optional<bool> HLNUIWebViewDelegate::webViewShouldStartLoadWithRequest(const HLNUIWebViewRequestRef& request,
                                                                            plat::NavigationType navigationType)
{
    if (auto delegate = m_delegate.lock()) {
        // Only an explicit false vetoes; an empty optional or true lets the tracker decide, and a
        // veto returns before any state changes.
        if (delegate->webViewShouldStartLoadWithRequest(request, navigationType) == false)
            return false;
    }
    if (!request)
        return false;

    HLNUIWebViewRequestRef current = m_webView.request ? m_webView.request() : nullptr;
    // A request is top-level when it is the web view's current request itself (compared by
    // identity) or its URL equals its main document URL; anything else is a frame load.
    bool topLevel = request == current || (request->mainDocumentURL && request->url == *request->mainDocumentURL);
    if (!topLevel)
        return shouldLoadRequest(*request);

    // A request that matches apart from the fragment while the location differs is an in-page move
    // and leaves the state alone; for example, request page#b while the location reads page#a.
    if (requestIsEqualToRequestAfterStrippingFragments(request, current)) {
        std::string location = m_webView.currentURL ? m_webView.currentURL() : std::string();
        if (location != request->url)
            return true;  // a move within the page
    }

    switch (m_state) {
    case HLNLoadTrackerState::Idle:
    case HLNLoadTrackerState::Cancelled:
        m_loadCount = 0;
        m_state = HLNLoadTrackerState::WaitingForLoadStart;
        return true;
    // Another navigation during a running load is let through as a redirect without resetting the
    // count; the log fires only when the count is not exactly 1.
    case HLNLoadTrackerState::WaitingForLoadFinish:
        if (m_loadCount != 1)
            plat::log(plat::formatC("HLNWebViewDelegate: Detected redirect when loadCount=%ld", static_cast<long>(m_loadCount)));
        return true;
    default: {
        // The first navigation never started: report it as failed and wait for the new one.
        std::string message = plat::formatC("HLNWebViewDelegate: Navigation started when state=%ld", asLong(m_state));
        plat::log(message);
        // The reset comes before the notification, so the inner delegate is already facing a
        // tracker that waits for the new page.
        m_loadCount = 0;
        m_state = HLNLoadTrackerState::WaitingForLoadStart;
        if (auto delegate = m_delegate.lock())
            delegate->webViewDidFailLoadWithError(
                plat::WebError {kErrorDomain, kNavigationReplacedCode, message, request->url, plat::WebErrorKind::Other});
        return true;
    }
    }
}

void HLNUIWebViewDelegate::webViewDidStartLoad()
{
    switch (m_state) {
    // Idle ignores the start, because a load that shouldStart never saw is not forwarded.
    case HLNLoadTrackerState::Idle:
        return;
    case HLNLoadTrackerState::WaitingForLoadStart:
        if (m_loadCount != 0)
            plat::log(plat::formatC("HLNWebViewDelegate: Unexpected loadCount in didStart. count=%ld", static_cast<long>(m_loadCount)));
        m_state = HLNLoadTrackerState::WaitingForLoadFinish;
        m_loadCount = 1;
        break;
    // Further starts, from frames or redirects, only raise the count and are not forwarded.
    case HLNLoadTrackerState::WaitingForLoadFinish:
        ++m_loadCount;
        return;
    // A start after a cancellation resumes tracking and forwards it again; this is why a cancelled
    // failure leaves Cancelled rather than Idle.
    case HLNLoadTrackerState::Cancelled:
        m_state = HLNLoadTrackerState::WaitingForLoadFinish;
        ++m_loadCount;
        break;
    default:
        plat::log(plat::formatC("HLNWebViewDelegate: Unexpected didStart with state=%ld loadCount=%ld", asLong(m_state),
                                static_cast<long>(m_loadCount)));
        return;
    }
    if (auto delegate = m_delegate.lock())
        delegate->webViewDidStartLoad();
}

void HLNUIWebViewDelegate::webViewDidFinishLoad()
{
    switch (m_state) {
    case HLNLoadTrackerState::WaitingForLoadStart:
        plat::log("HLNWebViewDelegate: Unexpected didFinish while waiting for load start.");
        return;
    case HLNLoadTrackerState::WaitingForLoadFinish:
        // Each finish closes one counted load, and only the one that meets a count of 1 is
        // forwarded. For example, starts for the page and two frames give a count of 3, and the
        // third finish is forwarded.
        if (m_loadCount != 1) {
            --m_loadCount;
            return;
        }
        m_state = HLNLoadTrackerState::Idle;
        m_loadCount = 0;
        if (auto delegate = m_delegate.lock())
            delegate->webViewDidFinishLoad();
        return;
    // Idle and Cancelled ignore finishes.
    default:
        return;
    }
}

void HLNUIWebViewDelegate::webViewDidFailLoadWithError(const plat::WebError& error)
{
    bool cancelled = isCancellation(error);
    switch (m_state) {
    case HLNLoadTrackerState::WaitingForLoadStart:
        // A failure before the start is forwarded at once; a cancellation leaves Cancelled so that
        // the next start is tracked instead of ignored.
        m_state = cancelled ? HLNLoadTrackerState::Cancelled : HLNLoadTrackerState::Idle;
        break;
    case HLNLoadTrackerState::WaitingForLoadFinish:
        if (cancelled) {
            m_state = HLNLoadTrackerState::Cancelled;
            --m_loadCount;
        } else if (m_loadCount > 1) {
            --m_loadCount;  // one sub-load failed; the page goes on
            return;
        } else {
            m_state = HLNLoadTrackerState::Idle;
            // The last load failed, so the tracker goes back to Idle with a count of -1, the same
            // values a new tracker starts with.
            m_loadCount = -1;
        }
        break;
    default:
        // Idle and Cancelled drop failures without forwarding them.
        return;
    }
    if (auto delegate = m_delegate.lock())
        delegate->webViewDidFailLoadWithError(error);
}

bool HLNUIWebViewDelegate::requestIsEqualToRequestAfterStrippingFragments(const HLNUIWebViewRequestRef& a,
                                                                         const HLNUIWebViewRequestRef& b)
{
    // Missing or empty URLs never match, so a null current request cannot make a load look like a
    // fragment move.
    if (!a || !b || a->url.empty() || b->url.empty())
        return false;
    return withoutFragment(a->url) == withoutFragment(b->url);
}

bool HLNUIWebViewDelegate::shouldLoadRequest(const HLNUIWebViewRequest& request)
{
    static constexpr std::array<std::string_view, 5> kAllowedSchemes {"mailto", "tel", "blob", "sms", "data"};
    // The scheme is compared case-sensitively as written, so "MAILTO:x" misses the list and goes
    // to the parser.
    std::string_view scheme = schemeAsWritten(request.url);
    for (std::string_view allowed : kAllowedSchemes) {
        if (scheme == allowed)
            return true;
    }
    auto url = plat::Url::parse(request.url);
    return url && plat::UrlLoadingSchemes::canHandle(*url);
}

bool HLNUIWebViewDelegate::isCancellation(const plat::WebError& error)
{
    return error.isCancellation();
}

std::string_view HLNUIWebViewDelegate::schemeAsWritten(std::string_view url)
{
    auto colon = url.find(':');
    // The first colon anywhere counts, so "a/b:c" gives "a/b"; a URL with no colon gives an empty
    // scheme that matches no allowed entry.
    if (colon == std::string_view::npos)
        return {};
    return url.substr(0, colon);
}

/*
 * Implements the fake engine. Loads only record the URL or HTML. simulateNewPage bumps the
 * page-load counter and posts the reset notification. The two script entry points record what they
 * receive and complete either inline or through the main queue, depending on the mode.
 */
#include "tests/support/FakeEngine.h"

#include <gtest/gtest.h>

#include "HollinLib/HLNNotifications.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace hln::test {

FakeEngine::FakeEngine(Mode mode)
    : m_mode(mode)
    , m_webView(std::make_shared<plat::View>())
{
}

std::any FakeEngine::loadRequest(const plat::UrlRequest& request)
{
    m_url = request.url();
    return {};
}

std::any FakeEngine::loadHTMLString(const std::string& html, const plat::Url* baseURL)
{
    loadedHTML.push_back(html);
    // A null base URL clears the stored URL, so URL() reports none afterwards.
    m_url = baseURL ? std::optional<plat::Url>(*baseURL) : std::nullopt;
    return {};
}

void FakeEngine::simulateNewPage()
{
    ++m_pageLoad;
    // The sender is the same view that engineWebView returns, so observers matching on that view
    // see it.
    plat::NotificationCenter::defaultCenter().post(HLNPluginResetNotification, m_webView.get());
}

bool FakeEngine::canLoadRequest(const plat::UrlRequest&) { return true; }

void FakeEngine::updateWithInfo(const std::map<std::string, std::any>&) { }

bool FakeEngine::callJavaScriptFunction(const std::string& body, std::vector<plat::ScriptArgument>&& arguments,
                                        HLNJavaScriptCompletion completion)
{
    plat::assertMainThread("FakeEngine::callJavaScriptFunction");
    // Returns false without recording anything, telling the caller that no function call was made.
    if (!callsFunctions)
        return false;
    functionCalls.push_back({body, std::move(arguments)});
    if (!completion)
        return true;
    // The completion always gets a null value and no error.
    if (m_mode == Mode::Synchronous)
        completion(nullptr, std::nullopt);
    else
        plat::mainQueue().post([completion = std::move(completion)] { completion(nullptr, std::nullopt); });
    return true;
}

void FakeEngine::evaluateJavaScript(const std::string& script, HLNJavaScriptCompletion completion)
{
    plat::assertMainThread("FakeEngine::evaluateJavaScript");
    // The script is recorded in both modes before evaluation, so scripts() lists asynchronous ones
    // whose evaluation has not run yet.
    m_scripts.push_back(script);
    if (m_mode == Mode::Synchronous) {
        HLNValue value = m_page.evaluate(script);
        if (completion)
            completion(value, std::nullopt);
        return;
    }
    // Weak so that a queued evaluation does not keep the engine alive; if the engine is destroyed
    // first, the script is never evaluated and the completion never runs.
    std::weak_ptr<HLNPlugin> weakSelf = weak_from_this();
    plat::mainQueue().post([weakSelf, script, completion = std::move(completion)] {
        auto self = std::static_pointer_cast<FakeEngine>(weakSelf.lock());
        if (!self)
            return;
        HLNValue value = self->m_page.evaluate(script);
        if (completion)
            completion(value, std::nullopt);
    });
}

}  // namespace hln::test

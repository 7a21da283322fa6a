#include "tests/support/FakeEngine.h"

#include <gtest/gtest.h>

#include "platform/foundation/MainQueue.h"

namespace hln::test {

std::shared_ptr<plat::View> FakeEngine::makeOpaqueView()
{
    // The pointer only serves as an identity; nothing reads through it.
    auto storage = std::make_shared<int>(0);
    return std::shared_ptr<plat::View>(storage, reinterpret_cast<plat::View*>(storage.get()));
}

FakeEngine::FakeEngine(Mode mode)
    : m_mode(mode)
    , m_webView(makeOpaqueView())
{
}

std::any FakeEngine::loadRequest(const plat::UrlRequest&)
{
    ++m_loads;
    return {};
}

std::any FakeEngine::loadHTMLString(const std::string& html, const plat::Url*)
{
    ++m_loads;
    loadedHTML.push_back(html);
    return {};
}

bool FakeEngine::canLoadRequest(const plat::UrlRequest&) { return true; }

void FakeEngine::updateWithInfo(const std::map<std::string, std::any>&) { }

void FakeEngine::evaluateJavaScript(const std::string& script, HLNJavaScriptCompletion completion)
{
    if (!plat::isMainThread()) {
        ADD_FAILURE() << "script evaluated off the main thread: " << script;
        return;
    }
    m_scripts.push_back(script);
    if (m_mode == Mode::Synchronous) {
        HLNValue value = m_page.evaluate(script);
        if (completion)
            completion(value, std::nullopt);
        return;
    }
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

/*
 * Makes fake views in the factory's current evaluation mode, marks the shared web session in use,
 * and keeps weak references for tests.
 */
#include "platform/web/FakeWebViewFactory.h"

#include "platform/web/WebSession.h"

namespace plat {

std::shared_ptr<WebView> FakeWebViewFactory::createWebView(const WebViewConfiguration& configuration)
{
    WebSession::shared().markInUse();
    auto view = FakeWebView::create(configuration, m_evaluationMode);
    m_created.push_back(view);
    return view;
}

std::shared_ptr<FakeWebView> FakeWebViewFactory::lastCreated() const
{
    // Only the newest view is checked; earlier ones are never consulted.
    return m_created.empty() ? nullptr : m_created.back().lock();
}

}  // namespace plat

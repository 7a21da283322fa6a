#pragma once
// The headless model's web view factory: makes FakeWebViews and remembers them (weakly:
// the engines own their views) so that a test can reach the view an engine made.
// Making a view puts the shared WebSession in use, as the real backend does. Held as
// WebViewFactory::shared() (tests may keep their own reference). Main thread only.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/web/FakeWebView.h"
#include "platform/web/WebViewFactory.h"

namespace plat {

class FakeWebViewFactory final : public WebViewFactory {
public:
    std::shared_ptr<WebView> createWebView(const WebViewConfiguration& configuration) override;

    // The evaluation mode of the views made from now on.
    void setEvaluationMode(FakeWebView::EvaluationMode mode) { m_evaluationMode = mode; }

    std::size_t createdCount() const { return m_created.size(); }
    // The latest view made, or null when there is none or it is gone.
    std::shared_ptr<FakeWebView> lastCreated() const;

private:
    FakeWebView::EvaluationMode m_evaluationMode = FakeWebView::EvaluationMode::Asynchronous;
    std::vector<std::weak_ptr<FakeWebView>> m_created;
};

}  // namespace plat

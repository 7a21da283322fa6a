/*
 * The shared sheet lives in SharedInstance. The base backend refuses every service type. The
 * scripted sheet records each content it shows and keeps one pending completion until finish()
 * answers it.
 */
#include "platform/screens/ComposeSheet.h"

#include "platform/ui/SharedInstance.h"

namespace plat {

std::shared_ptr<ComposeSheet> ComposeSheet::shared() { return SharedInstance<ComposeSheet>::get(); }

void ComposeSheet::setShared(std::shared_ptr<ComposeSheet> sheet) { SharedInstance<ComposeSheet>::set(std::move(sheet)); }

bool ComposeSheet::isAvailable(const std::string&) const { return false; }

bool ComposeSheet::present(ComposeContent, Completion) { return false; }

bool ScriptedComposeSheet::isAvailable(const std::string& serviceType) const { return m_types.contains(serviceType); }

bool ScriptedComposeSheet::present(ComposeContent content, Completion completion)
{
    // While a completion is pending, a second present is refused: its content is not recorded and
    // its completion is never called.
    if (!isAvailable(content.serviceType) || m_completion)
        return false;
    m_shown.push_back(std::move(content));
    m_completion = std::move(completion);
    return true;
}

bool ScriptedComposeSheet::finish(bool done)
{
    if (!m_completion)
        return false;
    // The completion is taken out and cleared before it is called, so the callback can present
    // another sheet from inside itself.
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    completion(done);
    return true;
}

}  // namespace plat

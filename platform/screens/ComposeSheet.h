#pragma once
// The compose sheets of social services (a post with a text, pictures and links, sent by
// the service's own account on the device). A desktop has no such services: the default
// backend offers no sheet for any service type. ScriptedComposeSheet (tests) offers the
// types a test installs and lets it answer the sheet shown (done or cancelled).
//
// One shared instance (shared()), replaceable. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace plat {

struct ComposeContent {
    std::string serviceType;
    std::optional<std::string> initialText;
    std::vector<Bytes> images;  // encoded pictures
    std::vector<std::string> urls;
};

class ComposeSheet {
public:
    // Called once when the sheet closes: true when the person posted it.
    using Completion = std::function<void(bool done)>;

    static std::shared_ptr<ComposeSheet> shared();
    // Replaces it; null puts the desktop's (no services) back.
    static void setShared(std::shared_ptr<ComposeSheet> sheet);

    ComposeSheet() = default;
    virtual ~ComposeSheet() = default;
    ComposeSheet(const ComposeSheet&) = delete;
    ComposeSheet& operator=(const ComposeSheet&) = delete;

    virtual bool isAvailable(const std::string& serviceType) const;
    // Shows a sheet with `content`; false (no completion ever) when there is no sheet for
    // its service type.
    virtual bool present(ComposeContent content, Completion completion);
};

class ScriptedComposeSheet final : public ComposeSheet {
public:
    bool isAvailable(const std::string& serviceType) const override;
    bool present(ComposeContent content, Completion completion) override;

    void installServiceType(std::string serviceType) { m_types.insert(std::move(serviceType)); }
    const std::vector<ComposeContent>& shown() const { return m_shown; }
    bool isShowing() const { return static_cast<bool>(m_completion); }
    // Answers the sheet showing as the person would; false when none shows.
    bool finish(bool done);

private:
    std::set<std::string> m_types;
    std::vector<ComposeContent> m_shown;
    Completion m_completion;
};

}  // namespace plat

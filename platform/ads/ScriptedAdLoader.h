#pragma once
// The model's ad loader: it records every query and keeps every load open until the test
// answers it (fill, fail) or leaves it hanging. Answers reach the ad object on the next
// main-queue pass, as the real loader's do; a cancelled load is never answered. Main
// thread only.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ads/AdLoader.h"

namespace plat {

class ScriptedAdLoader final : public AdLoader {
public:
    struct Record {
        AdLoadId id = 0;
        AdQuery query;
        bool cancelled = false;
        bool answered = false;
    };

    AdLoadId load(const AdQuery& query, AdLoadCompletion completion) override;
    void cancel(AdLoadId id) override;
    void setServerURL(std::optional<std::string> serverURL) override { m_serverURL = std::move(serverURL); }

    const std::optional<std::string>& serverURL() const { return m_serverURL; }
    const std::vector<Record>& records() const { return m_records; }
    // Loads neither answered nor cancelled, oldest first.
    std::vector<AdLoadId> pending() const;
    // The newest pending load of `kind`; 0 when none.
    AdLoadId lastPending(AdKind kind) const;

    // Answers the load (posted to the main queue); false when it is not pending.
    bool fill(AdLoadId id, Ad ad);
    bool fail(AdLoadId id, const std::string& reason, AdLoadError code = AdLoadError::ServerError);
    // An ad with an HTML creative (and, for rewarded ads, a reward and a duration).
    static Ad sampleAd(AdKind kind, const std::string& id = "ad-1");

private:
    bool answer(AdLoadId id, ErrorOr<Ad> result);

    std::optional<std::string> m_serverURL;
    std::vector<Record> m_records;
    std::map<AdLoadId, AdLoadCompletion> m_completions;
    AdLoadId m_nextId = 1;
};

}  // namespace plat

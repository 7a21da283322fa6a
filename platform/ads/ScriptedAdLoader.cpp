/*
 * Implements the scripted loader: load hands out increasing ids, records each query and parks its
 * completion in a map keyed by id, and a load is pending exactly while its completion is in that
 * map. cancel and answer both take the completion out, so whichever comes first wins and the other
 * finds nothing. answer marks the record and posts the completion with its result to the main
 * queue instead of calling it in place.
 */
#include "platform/ads/ScriptedAdLoader.h"

#include "platform/foundation/MainQueue.h"

namespace plat {

AdLoadId ScriptedAdLoader::load(const AdQuery& query, AdLoadCompletion completion)
{
    // Ids start at 1, so 0 never names a load, which lastPending uses for "none".
    const AdLoadId id = m_nextId++;
    m_records.push_back({id, query, false, false});
    m_completions.emplace(id, std::move(completion));
    return id;
}

void ScriptedAdLoader::cancel(AdLoadId id)
{
    // An unknown id, or a load already answered or cancelled, leaves the records untouched.
    if (m_completions.erase(id) == 0)
        return;
    for (auto& record : m_records) {
        if (record.id == id)
            record.cancelled = true;
    }
}

std::vector<AdLoadId> ScriptedAdLoader::pending() const
{
    std::vector<AdLoadId> ids;
    // The map is ordered by id and ids grow with each load, so this lists the oldest first.
    for (const auto& [id, completion] : m_completions)
        ids.push_back(id);
    return ids;
}

AdLoadId ScriptedAdLoader::lastPending(AdKind kind) const
{
    // Walking the records back to front finds the newest match first: with banner loads 2 and 5
    // both pending, the answer is 5.
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
        if (it->query.kind == kind && m_completions.contains(it->id))
            return it->id;
    }
    return 0;
}

bool ScriptedAdLoader::fill(AdLoadId id, Ad ad) { return answer(id, std::move(ad)); }

bool ScriptedAdLoader::fail(AdLoadId id, const std::string& reason, AdLoadError code)
{
    return answer(id, Error::fromCode(code, reason));
}

bool ScriptedAdLoader::answer(AdLoadId id, ErrorOr<Ad> result)
{
    auto it = m_completions.find(id);
    if (it == m_completions.end())
        return false;
    for (auto& record : m_records) {
        if (record.id == id)
            record.answered = true;
    }
    // The completion leaves the map before it is posted, so a second answer or a later cancel for
    // this id finds nothing.
    auto completion = std::move(it->second);
    m_completions.erase(it);
    mainQueue().post([completion = std::move(completion), result = std::move(result)]() mutable {
        completion(std::move(result));
    });
    return true;
}

Ad ScriptedAdLoader::sampleAd(AdKind kind, const std::string& id)
{
    Ad ad;
    ad.id = id;
    ad.html = "<html><body style=\"margin:0;background:#2a7\"><a href=\"https://ads.example/click\">Ad</a></body></html>";
    ad.baseUrl = "http://127.0.0.1/";
    if (kind == AdKind::Rewarded) {
        ad.reward = AdReward {"coins", 5};
        ad.duration = Duration(15);
    }
    return ad;
}

}  // namespace plat

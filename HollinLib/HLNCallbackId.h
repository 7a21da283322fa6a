#pragma once
// HLNCallbackId: a call's callback id as the page sent it (none when the page sent
// null), together with the page load the call came from. Results travel with it, so a
// result goes back only to the page that asked: callback ids restart with every page,
// and a result for an earlier page must not reach the one now shown. Plugins that keep
// a callback for later results keep this value, not the bare text.
//
// A plain value, any thread. Built from a bare text (host code, tests) it belongs to
// no particular page load (pageLoad() 0) and is delivered to the page now shown.
#include <cstdint>
#include <optional>
#include <string>

class HLNCallbackId {
public:
    HLNCallbackId() = default;
    HLNCallbackId(std::optional<std::string> id, std::uint64_t pageLoad = 0)
        : m_id(std::move(id))
        , m_pageLoad(pageLoad)
    {
    }
    HLNCallbackId(std::string id)
        : m_id(std::move(id))
    {
    }
    HLNCallbackId(const char* id)
        : m_id(std::string(id))
    {
    }
    HLNCallbackId(std::nullopt_t) { }

    const std::optional<std::string>& id() const { return m_id; }
    // The engine's page load (HLNWebViewEngineProtocol::pageLoad) the call came from;
    // 0 when it belongs to none.
    std::uint64_t pageLoad() const { return m_pageLoad; }

    bool has_value() const { return m_id.has_value(); }
    explicit operator bool() const { return m_id.has_value(); }
    const std::string& operator*() const { return *m_id; }
    const std::string* operator->() const { return &*m_id; }
    const std::string& value() const { return m_id.value(); }
    std::string value_or(std::string fallback) const { return m_id.value_or(std::move(fallback)); }

    friend bool operator==(const HLNCallbackId& a, const std::string& text) { return a.m_id == text; }
    friend bool operator==(const HLNCallbackId& a, const char* text) { return a.m_id == std::string(text); }
    friend bool operator==(const HLNCallbackId& a, std::nullopt_t) { return !a.m_id; }

private:
    std::optional<std::string> m_id;
    std::uint64_t m_pageLoad = 0;
};

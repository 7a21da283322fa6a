#pragma once
// The headless model of the engine's built-in user agent: a settable text, separate from
// anything registered in the user defaults, that counts how often it was read (a read
// stands for the slow probe of a fresh web view). Owned by whoever installs it as
// DefaultUserAgent::current(). Thread-safe.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/web/DefaultUserAgent.h"

namespace plat {

class FakeDefaultUserAgent final : public DefaultUserAgent {
public:
    static constexpr const char* kDefaultText =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";

    explicit FakeDefaultUserAgent(std::string text = kDefaultText);

    std::string builtInUserAgent() override;
    void setBuiltInUserAgent(std::string text);
    std::size_t readCount() const { return m_reads; }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
    std::atomic<std::size_t> m_reads{0};
};

}  // namespace plat

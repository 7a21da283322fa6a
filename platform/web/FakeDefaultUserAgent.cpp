/*
 * Keeps a settable user agent text behind a mutex and counts every read with an atomic counter,
 * which needs no lock.
 */
#include "platform/web/FakeDefaultUserAgent.h"

namespace plat {

FakeDefaultUserAgent::FakeDefaultUserAgent(std::string text)
    : m_text(std::move(text))
{
}

std::string FakeDefaultUserAgent::builtInUserAgent()
{
    ++m_reads;
    std::lock_guard lock(m_mutex);
    return m_text;
}

void FakeDefaultUserAgent::setBuiltInUserAgent(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_text = std::move(text);
}

}  // namespace plat

#include "platform/foundation/SequenceChecker.h"

#include <string>

#include "platform/foundation/Log.h"

namespace plat {

void SequenceChecker::check(const char* where) const
{
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner = m_owner.load(std::memory_order_relaxed);
    if (owner == self)
        return;  // the common case: one load, one compare
    // None yet: the first caller binds it.
    if (owner == std::thread::id() && (m_owner.compare_exchange_strong(owner, self) || owner == self))
        return;
    fatal(std::string(where) + " was called off its worker's sequence");
}

}  // namespace plat

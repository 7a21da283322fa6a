#include "platform/foundation/SequenceChecker.h"

#include <string>

#include "platform/foundation/Log.h"

namespace plat {

void SequenceChecker::check(const char* where) const
{
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner;  // none yet: the first caller binds it
    if (m_owner.compare_exchange_strong(owner, self) || owner == self)
        return;
    fatal(std::string(where) + " was called off its worker's sequence");
}

}  // namespace plat

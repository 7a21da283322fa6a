#include "platform/web/DefaultUserAgent.h"

#include "platform/foundation/LockedSharedInstance.h"
#include "platform/web/FakeDefaultUserAgent.h"

namespace plat {

using SharedDefaultUserAgent = LockedSharedInstance<DefaultUserAgent, FakeDefaultUserAgent>;

std::shared_ptr<DefaultUserAgent> DefaultUserAgent::current() { return SharedDefaultUserAgent::get(); }

void DefaultUserAgent::setCurrent(std::shared_ptr<DefaultUserAgent> provider)
{
    SharedDefaultUserAgent::set(std::move(provider));
}

}  // namespace plat

/*
 * Builds an errno-domain Error whose reason ends with strerror's text.
 */
#include "platform/foundation/Error.h"

#include <cstring>

namespace plat {

Error Error::fromErrno(int code, const std::string& what)
{
    return Error(kErrnoDomain, code, what + ": " + std::strerror(code));
}

}  // namespace plat

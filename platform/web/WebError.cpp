/*
 * Builds WebError values in this layer's own domain, each with a fixed code, description and kind;
 * viewClosed carries no failing URL.
 */
#include "platform/web/WebError.h"

namespace plat {

WebError WebError::cancelled(std::string failingUrl)
{
    return {kDomain, -999, "The load was cancelled.", std::move(failingUrl), WebErrorKind::Cancelled};
}

WebError WebError::timedOut(std::string failingUrl)
{
    return {kDomain, -1001, "The request timed out.", std::move(failingUrl), WebErrorKind::TimedOut};
}

WebError WebError::viewClosed()
{
    return {kDomain, -1, "The web view was closed.", {}, WebErrorKind::ViewClosed};
}

}  // namespace plat

/*
 * Construction only passes the action to the base GestureRecognizer.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <utility>

namespace plat {

TapGestureRecognizer::TapGestureRecognizer(Action action)
    : GestureRecognizer(std::move(action))
{
}

}  // namespace plat

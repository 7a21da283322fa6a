/*
 * Constructs the pan recogniser, passing its action on to the GestureRecognizer base.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include <utility>

namespace plat {

PanGestureRecognizer::PanGestureRecognizer(Action action)
    : GestureRecognizer(std::move(action))
{
}

}  // namespace plat

/*
 * Builds a long-press recogniser, handing its action to GestureRecognizer.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

#include <utility>

namespace plat {

LongPressGestureRecognizer::LongPressGestureRecognizer(Action action)
    : GestureRecognizer(std::move(action))
{
}

}  // namespace plat

/*
 * Holds the main Screen in a main-thread Service and lets setScale refuse bad scales.
 */
#include "platform/ui/Screen.h"

namespace plat {

namespace {
constinit Service<Screen> g_service("Screen", ServiceThreads::Main, service_order::kUi + 40);
}

Service<Screen>& Screen::service() { return g_service; }
std::shared_ptr<Screen> Screen::main() { return g_service.get(); }
void Screen::setMain(std::shared_ptr<Screen> screen) { g_service.replace(std::move(screen)); }

void Screen::setScale(double scale)
{
    // NaN fails this test too, so it is ignored like zero and negatives.
    if (scale > 0)
        m_scale = scale;
}

}  // namespace plat

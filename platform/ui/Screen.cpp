#include "platform/ui/Screen.h"

namespace plat {

namespace {
std::shared_ptr<Screen>& mainScreen()
{
    static std::shared_ptr<Screen> screen;
    return screen;
}
}  // namespace

std::shared_ptr<Screen> Screen::main()
{
    auto& screen = mainScreen();
    if (!screen)
        screen = std::make_shared<Screen>();
    return screen;
}

void Screen::setMain(std::shared_ptr<Screen> screen) { mainScreen() = std::move(screen); }

void Screen::setScale(double scale)
{
    if (scale > 0)
        m_scale = scale;
}

}  // namespace plat

#include "platform/ui/Screen.h"

#include "platform/ui/SharedInstance.h"

namespace plat {

std::shared_ptr<Screen> Screen::main() { return SharedInstance<Screen>::get(); }
void Screen::setMain(std::shared_ptr<Screen> screen) { SharedInstance<Screen>::set(std::move(screen)); }

void Screen::setScale(double scale)
{
    if (scale > 0)
        m_scale = scale;
}

}  // namespace plat

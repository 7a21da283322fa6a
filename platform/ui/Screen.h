#pragma once
// The display the application runs on: its bounds in points and its scale (device
// pixels per point). The model's screen is a phone-sized 390×844 at scale 1 until a
// test or the backend sets other values. Main thread only.
#include <memory>

#include "platform/foundation/Service.h"
#include "platform/ui/Rect.h"

namespace plat {

class Screen {
public:
    // The main screen; created on first use.
    static Service<Screen>& service();
    static std::shared_ptr<Screen> main();
    // Replaces the main screen; null makes a fresh default one on next use (tests).
    static void setMain(std::shared_ptr<Screen> screen);

    const Rect& bounds() const { return m_bounds; }
    void setBounds(const Rect& bounds) { m_bounds = bounds; }
    double scale() const { return m_scale; }
    // Ignores values that are not positive.
    void setScale(double scale);

private:
    Rect m_bounds{0, 0, 390, 844};
    double m_scale = 1;
};

}  // namespace plat

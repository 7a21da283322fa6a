#pragma once
// A spinning wheel that tells the user something is going on. Its style fixes its size
// and colour: large white (37 points), white or gray (20 points). It shows only while
// animating when hidesWhenStopped is set (the default), always otherwise. The GTK
// backend draws it as a GtkSpinner. Ownership and threading as View.
#include "platform/ui/View.h"

namespace plat {

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    ~ActivityIndicatorView() override;

    ActivityIndicatorStyle style() const { return m_style; }
    // Also gives the view its style's size, keeping its centre.
    void setStyle(ActivityIndicatorStyle style);

    bool isAnimating() const { return m_animating; }
    void startAnimating();
    void stopAnimating();
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool value);

    std::type_index drawnAs() const override { return typeid(ActivityIndicatorView); }

    // The side of the square a style takes.
    static double sideForStyle(ActivityIndicatorStyle style);

private:
    void setAnimating(bool animating);

    ActivityIndicatorStyle m_style;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
};

}  // namespace plat

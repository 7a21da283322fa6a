#pragma once
// A view that shows one picture, laid into its bounds by the content mode, and
// optionally turned about its centre (rotation in radians; the frame stays the box the
// turned picture fills). Without a picture it shows only its background. The GTK
// backend draws the picture (see ViewRenderer). Ownership and threading as View.
#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace plat {

enum class ContentMode {
    ScaleToFill = 0,  // stretched to the bounds
    ScaleAspectFit = 1,  // whole, keeping its proportions
    ScaleAspectFill = 2,  // covering the bounds, keeping its proportions (cut at the edges)
    Center = 4,  // its own size, centred (cut at the edges)
};

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {});
    ~ImageView() override;

    const std::shared_ptr<const Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<const Image> image);

    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);

    double rotation() const { return m_rotation; }
    void setRotation(double radians);

    std::type_index drawnAs() const override { return typeid(ImageView); }

private:
    std::shared_ptr<const Image> m_image;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    double m_rotation = 0;
};

}  // namespace plat

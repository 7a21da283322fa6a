#pragma once
// HLNGestureHandler: suppresses the web view's own long-press handling (the magnifier,
// the touch context menu) when the preferences ask for it. At initialisation, with
// "suppresseslongpressgesture" set, it attaches a long-press recogniser of its own to
// the web view's content view (web view -> first scroll view -> its first subview);
// that recogniser claims the press, and its handler only logs.
//
// Owned by the host like any plugin; it keeps the recogniser it made (the content view
// owns it too). Main thread only.
//
// Desktop backend: the recogniser is realised on the web widget by the GTK backend (see
// plat::LongPressGestureRecognizer); this class never touches the toolkit.
#include <memory>
#include <string>

#include "HollinLib/HLNPlugin.h"
#include "platform/ui/LongPressGestureRecognizer.h"

class HLNGestureHandler : public HLNPlugin {
public:
    // Press durations in seconds, as single-precision values widened.
    static constexpr double kLongPressDuration = static_cast<double>(0.45f);
    static constexpr double k3DTouchPressDuration = static_cast<double>(0.05f);
    static constexpr double kAllowableMovement = 100.0;

    std::string className() const override { return "HLNGestureHandler"; }

    void pluginInitialize() override;

    // Reads "suppresseslongpressgesture" (NO when missing) and, only when that reads
    // YES, "suppresses3dtouchgesture" (NO when missing) from the command delegate's
    // settings, then makes and attaches the recogniser.
    void applyLongPressFix();
    void handleLongPressGestures(plat::GestureRecognizer& recognizer);

    const std::shared_ptr<plat::LongPressGestureRecognizer>& lpgr() const { return m_lpgr; }
    void setLpgr(std::shared_ptr<plat::LongPressGestureRecognizer> recognizer) { m_lpgr = std::move(recognizer); }

private:
    std::shared_ptr<plat::LongPressGestureRecognizer> m_lpgr;
};

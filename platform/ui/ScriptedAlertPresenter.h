#pragma once
// The headless alert presenter: records every alert shown and lets a test answer the
// open ones as a person would (tap a button, type into the text field, press Escape).
// setBusy(true) makes present() answer busy. Alerts still open when it goes away are
// dismissed. Owned by the test (std::shared_ptr); main thread only.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AlertPresenter.h"

namespace plat {

class ScriptedAlertPresenter final : public AlertPresenter {
public:
    ScriptedAlertPresenter() = default;
    ~ScriptedAlertPresenter() override;

    AlertId present(const Alert& alert, Completion completion) override;
    void dismiss(AlertId id) override;

    void setBusy(bool busy) { m_busy = busy; }
    // Every alert shown, in order (busy refusals are not shown).
    const std::vector<Alert>& shown() const { return m_shown; }
    // The open alerts, oldest first.
    std::vector<AlertId> openAlerts() const;

    // Answers the oldest open alert with `button`; its text field (if any) then holds
    // `text`, or its preset when none is given. False when no alert is open.
    bool tap(std::size_t button, std::optional<std::string> text = std::nullopt);
    // Dismisses the oldest open alert without a button. False when none is open.
    bool pressEscape();

private:
    struct Open {
        AlertId id;
        Alert alert;
        Completion completion;
    };
    // Takes the open alert out (before its completion runs, which may present again).
    Open takeOpen(std::deque<Open>::iterator at);

    bool m_busy = false;
    AlertId m_lastId = 0;
    std::vector<Alert> m_shown;
    std::deque<Open> m_open;
};

}  // namespace plat

#pragma once
// Shows alerts and tells, later, how each was answered. Two backends: the scripted
// model (ScriptedAlertPresenter, tests answer it) and GTK 4 dialogs
// (plat::gtk::AlertDialogPresenter).
//
// One presenter serves the whole application: shared(), which the page's panels, the
// "open with" chooser and every plugin use. It is the model until a backend installs its
// own (setShared; null puts a fresh model back). Alerts stand above everything in the
// window, presented screens included.
//
// Contract: present() either shows the alert and calls its completion exactly once,
// later, on the main thread (never inside present()), or answers 0 when it cannot show
// the alert now (busy), and then never calls the completion. The completion gets the
// index of the button picked and the text field's text then; a dismissal without a
// button (Escape, the window's close button, dismiss(), the presenter going away) gives
// no button and no text.
//
// Owned by whoever installs it (std::shared_ptr). Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Service.h"
#include "platform/ui/Alert.h"

namespace plat {

// One presented alert; 0 is never an alert.
using AlertId = std::uint64_t;

class AlertPresenter {
public:
    using Completion = std::function<void(std::optional<std::size_t> button, std::optional<std::string> text)>;

    static Service<AlertPresenter>& service();
    static std::shared_ptr<AlertPresenter> shared();
    static void setShared(std::shared_ptr<AlertPresenter> presenter);

    AlertPresenter() = default;
    virtual ~AlertPresenter() = default;
    AlertPresenter(const AlertPresenter&) = delete;
    AlertPresenter& operator=(const AlertPresenter&) = delete;

    // Shows `alert`; its id, or 0 when busy (see the contract above).
    virtual AlertId present(const Alert& alert, Completion completion) = 0;
    // Takes alert `id` away if it still shows; its completion gets the dismissal. An id
    // that was answered already (or never shown) is ignored.
    virtual void dismiss(AlertId id) = 0;
};

}  // namespace plat

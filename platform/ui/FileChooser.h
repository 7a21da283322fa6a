#pragma once
// A dialog in which the person chooses one file of the content types given ("image/*",
// "video/*"): a picker's "Choose File…". The model keeps a request open until answer()
// (a test's, or the backend's when the person answers the dialog); the desktop's
// (plat::gtk::NativeFileChooser) is a GtkFileChooserNative transient for the host window.
// One request at a time: a new one first ends the one before with no file. Process-wide
// through shared()/setShared() (the model when none is set; service() installs a backend).
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Service.h"

namespace plat {

class FileChooser {
public:
    using Completion = std::function<void(std::optional<std::string> path)>;

    static Service<FileChooser>& service();
    static std::shared_ptr<FileChooser> shared();
    static void setShared(std::shared_ptr<FileChooser> chooser);

    virtual ~FileChooser() = default;

    void chooseFile(std::string title, std::vector<std::string> contentTypes, Completion completion);
    bool isOpen() const { return static_cast<bool>(m_completion); }
    const std::vector<std::string>& contentTypes() const { return m_contentTypes; }
    // The person's answer (none: cancelled); ignored while no request is open.
    void answer(std::optional<std::string> path);

protected:
    // The backend shows and closes its dialog.
    virtual void show(const std::string& /*title*/, const std::vector<std::string>& /*contentTypes*/) {}
    virtual void close() {}

private:
    std::vector<std::string> m_contentTypes;
    Completion m_completion;
};

}  // namespace plat

#include "platform/ui/FileChooser.h"

#include <utility>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/SharedInstance.h"

namespace plat {

std::shared_ptr<FileChooser> FileChooser::shared() { return SharedInstance<FileChooser>::get(); }

void FileChooser::setShared(std::shared_ptr<FileChooser> chooser) { SharedInstance<FileChooser>::set(std::move(chooser)); }

void FileChooser::chooseFile(std::string title, std::vector<std::string> contentTypes, Completion completion)
{
    assertMainThread("FileChooser::chooseFile");
    if (isOpen()) {
        close();
        answer(std::nullopt);
    }
    m_contentTypes = std::move(contentTypes);
    m_completion = std::move(completion);
    show(title, m_contentTypes);
}

void FileChooser::answer(std::optional<std::string> path)
{
    auto completion = std::exchange(m_completion, nullptr);
    if (completion)
        completion(std::move(path));
}

}  // namespace plat

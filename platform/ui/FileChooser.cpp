/*
 * Keeps the process-wide chooser and allows one request at a time. chooseFile first ends an open
 * request with no file, then stores the new types and completion and asks the backend to show its
 * dialog. answer hands the result to the stored completion.
 */
#include "platform/ui/FileChooser.h"

#include <utility>

#include "platform/foundation/MainQueue.h"

namespace plat {

namespace {
constinit Service<FileChooser> g_service("FileChooser", ServiceThreads::Main, service_order::kUi + 20);
}

Service<FileChooser>& FileChooser::service() { return g_service; }
std::shared_ptr<FileChooser> FileChooser::shared() { return g_service.get(); }
void FileChooser::setShared(std::shared_ptr<FileChooser> chooser) { g_service.replace(std::move(chooser)); }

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
    // Taking the completion out before calling it makes isOpen false during the call. The
    // completion can then start a new request, and a second answer finds nothing to call.
    auto completion = std::exchange(m_completion, nullptr);
    if (completion)
        completion(std::move(path));
}

}  // namespace plat

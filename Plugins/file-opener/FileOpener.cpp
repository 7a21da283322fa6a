/*
 * Shows a local file that the page names, either as a preview or as an open-with chooser. open
 * reads argument 0 and the preview flag on the calling pass, then posts the rest to the main
 * queue, holding the plugin weakly. That pass answers the missing-path case itself or hands the
 * path to show. show checks that the file exists, derives a content type from the extension and
 * asks the shared document interaction to present it. Every path that reaches the delegate answers
 * once: OK with an empty string, or a status-9 error dictionary.
 */
#include "Plugins/file-opener/FileOpener.h"

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNPluginHost.h"
#include "HollinLib/HLNPluginResult.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/MimeType.h"
#include "platform/foundation/Url.h"
#include "platform/ui/DocumentInteraction.h"
#include "platform/ui/View.h"

namespace {

HLNPluginResult failure(const char* message)
{
    return HLNPluginResult::resultWithStatusMessageAsDictionary(HLNResultStatus::Error,
                                                                 {{"status", "9"}, {"message", message}});
}

// The preview flag: argument 2 when there are exactly three arguments (a boolean, or a
// number that is not zero); otherwise, or for any other value, preview.
bool previewFlag(const HLNInvokedUrlCommand& command)
{
    // Two or four arguments ignore the flag and preview. A string such as "false" also previews,
    // because only booleans and numbers are read.
    if (command.arguments().size() != 3)
        return true;
    const HLNValue& flag = command.arguments()[2];
    if (flag.is_boolean())
        return flag.get<bool>();
    if (flag.is_number())
        return flag.get<double>() != 0;
    return true;
}

}  // namespace

FileOpener::FileOpener() { addAction("open", &FileOpener::open); }

std::optional<std::string> FileOpener::localPathForArgument(const std::string& argument)
{
    return plat::Url::localPathForText(argument);
}

void FileOpener::open(const HLNInvokedUrlCommand& command)
{
    const HLNValue argument = command.argumentAtIndex(0);
    std::optional<std::string> path;
    // A non-string argument 0, such as null or a number, leaves path empty; it then answers "File
    // does not exist" just like text that names no local path.
    if (argument.is_string())
        path = localPathForArgument(argument.get<std::string>());
    const bool preview = previewFlag(command);
    const HLNCallbackId callbackId = command.callbackId();
    auto weakSelf = weakFromThis(this);
    plat::MainQueue::shared().post([weakSelf, path, preview, callbackId] {
        auto self = weakSelf.lock();
        // The plugin may be gone by the time the queue runs; then nothing is answered.
        if (!self)
            return;
        if (!path) {
            if (auto delegate = self->commandDelegate())
                delegate->sendPluginResult(failure("File does not exist"), callbackId);
            return;
        }
        self->show(*path, preview, callbackId);
    });
}

void FileOpener::show(const std::string& path, bool preview, const HLNCallbackId& callbackId)
{
    auto delegate = commandDelegate();
    if (!delegate)
        return;
    const auto file = plat::Url::fileUrl(path);  // none for a path with a NUL byte
    if (file)
        plat::log("looking for file at " + plat::urlForLog(file->absoluteString()));
    // A path that yields no file URL and a path with no file on disk get the same answer, and
    // nothing is shown.
    if (!file || !plat::FileManager::defaultManager()->fileExists(path)) {
        delegate->sendPluginResult(failure("File does not exist"), callbackId);
        return;
    }

    const auto dot = path.rfind('.');
    // For "/tmp/report.pdf" the helper gets "pdf"; for "/tmp/README" there is no dot and the whole
    // path is passed.
    const auto contentType = plat::mimeTypeForExtension(dot == std::string::npos ? path : path.substr(dot + 1));
    auto& interaction = *plat::DocumentInteraction::shared();
    bool shown = false;
    if (preview) {
        shown = interaction.preview(*file, contentType);
    } else {
        auto host = viewController();
        auto view = host ? host->hostView() : nullptr;
        const plat::Rect bounds = view ? view->bounds() : plat::Rect {};
        // The anchor rectangle starts at the host view's origin and covers its size. With no host
        // or no view it is an empty rectangle and a null view is passed.
        shown = interaction.openIn(*file, contentType, {0, 0, bounds.size.width, bounds.size.height}, view);
    }
    delegate->sendPluginResult(shown ? HLNPluginResult::resultWithStatusMessageAsString(HLNResultStatus::OK, "")
                                     : failure("Could not handle UTI"),
                               callbackId);
}

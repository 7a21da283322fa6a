#pragma once
// FileOpener: the page hands it a local file, which the platform then shows: a preview
// (the desktop's default application for the file's type) or an "open with" chooser
// over the host's view. One action:
//
//   open [path or "file://" URL, content type (unused), preview flag]
//     The flag counts only when there are exactly three arguments; otherwise the file
//     is previewed. On a later main-queue pass the file is looked for ("looking for file
//     at <file URL>" in the log), then shown. Answers once: status 1 with "" when
//     something was shown; status 9 with {"status":"9","message":"File does not
//     exist"} when there is no file there (or argument 0 is no local path); status 9
//     with {"status":"9","message":"Could not handle UTI"} when nothing could be shown.
//
// A text beginning with "/" is the path itself ("?" and "#" are part of the name); only
// a "file://" text is read as a URL. The content type comes from the text after the last
// "." of the path (the whole path when there is none) through the MIME helper.
//
// Owned by the host; its links to the host are the base's weak ones, and the pass that
// shows the file holds the plugin weakly. Main thread only.
#include <optional>
#include <string>

#include "HollinLib/HLNCallbackId.h"
#include "HollinLib/HLNPlugin.h"

class FileOpener : public HLNPlugin {
public:
    FileOpener();

    std::string className() const override { return "FileOpener"; }

    void open(const HLNInvokedUrlCommand& command);

    // The local path argument 0 names (plat::Url::localPathForText).
    static std::optional<std::string> localPathForArgument(const std::string& argument);

private:
    void show(const std::string& path, bool preview, const HLNCallbackId& callbackId);
};

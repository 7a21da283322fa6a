#pragma once
// HLNIntentLauncher: hands a URL that leaves the application (an intent: "mailto:",
// "tel:", "sms:", any scheme the desktop has a handler for) to the desktop's URL opener
// (plat::Application::openURL) when the application's own top-level page is where it
// comes from, and refuses it otherwise with one log line that names the scheme and why
// ("<who>: not opening a mailto URL: <why>"; the rest of the URL stays out of the log).
//
// - A navigation that is the top-level page's own as the web view tells it
//   (plat::UrlRequest::isMainDocumentNavigation: a person's gesture there, or the load of
//   the top-level document itself) opens at once.
// - One that no person started (a script's location change after a timer, or in a
//   plugin's answer) opens when the engine shows the application's own page
//   (showsApplicationPage) and that page holds no frame. The web view cannot tell which
//   frame navigates, so a page with frames keeps the rule that a person starts it: a
//   remote frame or an advertisement in it could have. The page is asked
//   (kFrameCountScript: the frames the top-level document counts, a frame of another
//   origin can change nothing of it) once the navigation was refused, so a frame that
//   the page added in the same script is counted. The "hlb" bridge's signal frame is the
//   one frame left out: of the page's origin, still at its empty first document, its
//   element sent to an "hlb:" URL (which never loads). The URL opens when the answer
//   comes for the same page load, still the application's page; a remote top-level page
//   is refused without asking. Frames inside a shadow root are not counted.
//
// Main thread only; the answer may come inside open() (engines that evaluate
// synchronously) or on a later pass.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "HollinLib/HLNValue.h"

class HLNWebViewEngineProtocol;

namespace plat {
class Url;
class UrlRequest;
}  // namespace plat

namespace HLNIntentLauncher {

// The script that asks the top-level page for its number of frames; its answer is a
// number (or the number's text, from an engine that answers texts).
inline constexpr const char* kFrameCountScript =
    "(function(){var n=0;for(var i=0;i<window.length;i++){var f=window[i];"
    "try{if(f.location.href==='about:blank'&&/^hlb:/i.test(f.frameElement.getAttribute('src')))continue;}catch(e){}"
    "n++;}return n;})()";

// `who` begins the log lines ("HLNIntentAndNavigationFilter").
void open(const std::shared_ptr<HLNWebViewEngineProtocol>& engine, const plat::UrlRequest& request,
          const std::string& who);

// Logs "<who>: not opening a <scheme> URL: <why>".
void logRefusal(const std::string& who, const plat::Url& url, std::string_view why);

// The frame count in an answer to kFrameCountScript: a whole number of 0 or more, as a
// number or as its decimal text; none for anything else.
std::optional<long long> frameCount(const HLNValue& answer);

}  // namespace HLNIntentLauncher

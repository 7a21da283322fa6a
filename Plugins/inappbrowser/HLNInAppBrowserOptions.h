#pragma once
// HLNInAppBrowserOptions: the option text of the in-app browser's `open` ("k=v,k=v")
// read into its fifteen options, with their defaults.
//
// Reading: the text is split at every ","; each piece must split at "=" into exactly two
// parts (else it is skipped). The key is lower-cased, the value keeps its case. A key
// that names no option (a blank in it included) is skipped; a later pair wins. A boolean
// option takes "yes"/"no" in any case, a number (on when not zero), or any other text by
// its boolean reading (HollinPreferences::boolValue: an empty value is off). A text
// option keeps the value as written, numbers included.
//
// A plain value; any thread.
#include <optional>
#include <string>
#include <string_view>

struct HLNInAppBrowserOptions {
    bool location = true;
    bool toolbar = true;
    std::optional<std::string> closebuttoncaption;
    std::string toolbarposition = "bottom";
    bool clearcache = false;
    bool clearsessioncache = false;
    std::optional<std::string> presentationstyle;
    std::optional<std::string> transitionstyle;
    bool enableviewportscale = false;
    bool mediaplaybackrequiresuseraction = false;
    bool allowinlinemediaplayback = false;
    bool keyboarddisplayrequiresuseraction = true;
    bool suppressesincrementalrendering = false;
    bool hidden = false;
    bool disallowoverscroll = false;

    static HLNInAppBrowserOptions parseOptions(std::string_view text);

    // Whether `text` is a number as the options read one: [+-]digits[.digits] or
    // [+-].digits, nothing else around it, in any locale.
    static std::optional<double> numberValue(std::string_view text);

    bool operator==(const HLNInAppBrowserOptions&) const = default;
};

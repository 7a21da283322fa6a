/*
 * Turns the comma-separated "key=value" option text of `open` into an HLNInAppBrowserOptions. Each
 * piece must split at '=' into exactly two parts, or it is skipped. Keys are lowercased. Four keys
 * take their value text unchanged, and the eleven flag keys read it as a number, as yes/no, or
 * through HollinPreferences. Keys that are not named keep their defaults, and a repeated key keeps
 * its last value.
 */
#include "Plugins/inappbrowser/HLNInAppBrowserOptions.h"

#include <charconv>
#include <vector>

#include "HollinLib/HollinPreferences.h"
#include "platform/foundation/Text.h"

namespace {

// n separators give n + 1 parts with empty ones kept: "a,,b" gives "a", "", "b", and "" gives one
// empty part.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Accepts an optional sign, digits, and an optional '.' that must be followed by a digit, with at
// least one digit in all. There is no exponent and no blanks, so "-.5" and "+3" pass while "1.",
// "-" and "1e3" fail.
std::optional<double> HLNInAppBrowserOptions::numberValue(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t integerDigits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++integerDigits;
    }
    std::size_t fractionDigits = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++fractionDigits;
        }
        if (fractionDigits == 0)
            return std::nullopt;
    }
    if (i != text.size() || integerDigits + fractionDigits == 0)
        return std::nullopt;
    // from_chars takes neither a "+" nor a bare ".5".
    std::string plain(text.substr(text[0] == '+' ? 1 : 0));
    // `plain` holds at least one digit here, so when it starts with '-', plain[1] exists; "-.5"
    // becomes "-0.5".
    if (plain[0] == '.')
        plain.insert(0, "0");
    else if (plain[0] == '-' && plain[1] == '.')
        plain.insert(1, "0");
    double value = 0;
    // The result is ignored: the checked text always parses in full, but a value beyond double's
    // range leaves `value` at 0.
    std::from_chars(plain.data(), plain.data() + plain.size(), value);
    return value;
}

HLNInAppBrowserOptions HLNInAppBrowserOptions::parseOptions(std::string_view text)
{
    HLNInAppBrowserOptions options;
    struct Flag {
        const char* key;
        bool HLNInAppBrowserOptions::*field;
    };
    static constexpr Flag kFlags[] = {
        {"location", &HLNInAppBrowserOptions::location},
        {"toolbar", &HLNInAppBrowserOptions::toolbar},
        {"clearcache", &HLNInAppBrowserOptions::clearcache},
        {"clearsessioncache", &HLNInAppBrowserOptions::clearsessioncache},
        {"enableviewportscale", &HLNInAppBrowserOptions::enableviewportscale},
        {"mediaplaybackrequiresuseraction", &HLNInAppBrowserOptions::mediaplaybackrequiresuseraction},
        {"allowinlinemediaplayback", &HLNInAppBrowserOptions::allowinlinemediaplayback},
        {"keyboarddisplayrequiresuseraction", &HLNInAppBrowserOptions::keyboarddisplayrequiresuseraction},
        {"suppressesincrementalrendering", &HLNInAppBrowserOptions::suppressesincrementalrendering},
        {"hidden", &HLNInAppBrowserOptions::hidden},
        {"disallowoverscroll", &HLNInAppBrowserOptions::disallowoverscroll},
    };
    for (std::string_view piece : split(text, ',')) {
        std::vector<std::string_view> pair = split(piece, '=');
        // "hidden" with no '=' and "a=b=c" both fall here and are ignored.
        if (pair.size() != 2)
            continue;
        // Only the key is lowercased; string values keep their case.
        const std::string key = plat::lowercase(pair[0]);
        const std::string_view value = pair[1];
        if (key == "closebuttoncaption")
            options.closebuttoncaption = std::string(value);
        else if (key == "toolbarposition")
            options.toolbarposition = std::string(value);
        else if (key == "presentationstyle")
            options.presentationstyle = std::string(value);
        else if (key == "transitionstyle")
            options.transitionstyle = std::string(value);
        // The string keys match no flag, so this loop runs for them without effect.
        for (const Flag& flag : kFlags) {
            if (key != flag.key)
                continue;
            const std::string lower = plat::lowercase(value);
            // Numbers are checked first: "0" and "-0" clear a flag, while "2.5" sets it.
            if (auto number = numberValue(value))
                options.*flag.field = *number != 0;
            else if (lower == "yes" || lower == "no")
                options.*flag.field = lower == "yes";
            else
                options.*flag.field = HollinPreferences::boolValue(value);
        }
    }
    return options;
}

/*
 * Reads a takePicture command's positional arguments into HLNPictureOptions and a popover
 * dictionary into HLNPopoverPlacement. It also turns the stored quality, kept as the page sent it,
 * into an integer or a number when asked. Null arguments fall back to defaults through
 * unsignedArgument and flagArgument. Target sizes accept numbers or texts, read through
 * leadingNumber.
 */
#include "Plugins/camera/HLNPictureOptions.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

constexpr double kDefaultQuality = 50;

std::uint64_t unsignedArgument(const HLNInvokedUrlCommand& command, std::size_t index, std::uint64_t fallback)
{
    if (command.argumentAtIndex(index).is_null())
        return fallback;
    return static_cast<std::uint64_t>(command.integerArgumentAtIndex(index));
}

bool flagArgument(const HLNInvokedUrlCommand& command, std::size_t index)
{
    // An argument with no boolean reading counts as false.
    return command.boolArgumentAtIndex(index).value_or(false);
}

// A text's leading number ("80%" is 80), C locale.
std::optional<double> leadingNumber(const std::string& text)
{
    // Leading whitespace is skipped; text that is empty or only whitespace has no number.
    std::size_t start = text.find_first_not_of(" \t\n\r");
    if (start == std::string::npos)
        return std::nullopt;
    // from_chars rejects a leading '+', so it is skipped here and "+80" reads as 80; "-5" reads as
    // -5.
    if (text[start] == '+')
        ++start;
    double value = 0;
    const auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
    // from_chars accepts "inf" and "nan", and isfinite turns those away.
    if (result.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

HLNPopoverPlacement HLNPopoverPlacement::fromOptions(const HLNValue& options)
{
    HLNPopoverPlacement placement;
    // A non-object gives the defaults: 0, 32, 320 by 480, and arrow 15.
    if (!options.is_object())
        return placement;
    auto read = [&](const char* key, double fallback) {
        const auto found = options.find(key);
        // A missing or null key keeps the field's default.
        if (found == options.end() || found->is_null())
            return fallback;
        return static_cast<double>(HLNInvokedUrlCommand::integerValue(*found));
    };
    placement.x = read("x", placement.x);
    placement.y = read("y", placement.y);
    placement.width = read("width", placement.width);
    placement.height = read("height", placement.height);
    const double arrow = read("arrowDir", 15);
    // Any value other than 1, 2, 4 or 8, including 15 itself and fractions, ends up 15.
    placement.arrowDir = (arrow == 1 || arrow == 2 || arrow == 4 || arrow == 8) ? static_cast<unsigned>(arrow) : 15;
    return placement;
}

HLNPictureOptions HLNPictureOptions::fromCommand(const HLNInvokedUrlCommand& command)
{
    HLNPictureOptions options;
    // Quality is kept as the page sent it; qualityInteger and qualityNumber convert it later.
    options.quality = command.argumentAtIndexWithDefault(0, kDefaultQuality);
    options.destinationType = unsignedArgument(command, 1, FileUri);
    options.sourceType = unsignedArgument(command, 2, Camera);
    const HLNValue width = command.argumentAtIndex(3);
    const HLNValue height = command.argumentAtIndex(4);
    // Both sides are read only when both are non-null; with one missing, both stay 0 and
    // hasTargetSize is false.
    if (!width.is_null() && !height.is_null()) {
        auto side = [](const HLNValue& value) {
            if (value.is_number())
                return static_cast<double>(static_cast<float>(value.get<double>()));
            if (value.is_string())
                return leadingNumber(value.get<std::string>()).value_or(0);
            return 0.0;
        };
        options.targetWidth = side(width);
        options.targetHeight = side(height);
    }
    options.encodingType = unsignedArgument(command, 5, Jpeg);
    options.mediaType = unsignedArgument(command, 6, Picture);
    options.allowsEditing = flagArgument(command, 7);
    options.correctOrientation = flagArgument(command, 8);
    options.saveToPhotoAlbum = flagArgument(command, 9);
    options.popoverOptions = command.argumentAtIndex(10);
    options.cameraDirection = unsignedArgument(command, 11, 0);
    return options;
}

std::int64_t HLNPictureOptions::qualityInteger() const
{
    // A text with no leading number, such as "high", gives 50 rather than going through
    // integerValue.
    if (quality.is_number() || (quality.is_string() && leadingNumber(quality.get<std::string>())))
        return HLNInvokedUrlCommand::integerValue(quality);
    return static_cast<std::int64_t>(kDefaultQuality);
}

double HLNPictureOptions::qualityNumber() const
{
    // Narrowed through float, as the target sides are.
    if (quality.is_number())
        return static_cast<float>(quality.get<double>());
    if (quality.is_string())
        return static_cast<float>(leadingNumber(quality.get<std::string>()).value_or(kDefaultQuality));
    return kDefaultQuality;
}

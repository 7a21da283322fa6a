#pragma once
// Picture metadata on exiv2: reads a picture's EXIF entries, and adds EXIF entries and a
// GPS block to JPEG bytes in memory without re-encoding the picture.
//
// The EXIF entries taken are the ones the camera screen synthesises in its "{Exif}"
// dictionary: DateTimeOriginal, DateTimeDigitized, PixelXDimension, PixelYDimension and
// ColorSpace (others are left out). The GPS block holds the version 2.2.0.0, latitude and
// longitude (degrees, minutes, seconds in 1/10000) with their references, the altitude in
// millimetres with its reference when known, and the UTC time and date stamps, written
// with fixed formats whatever the locale. exiv2's exceptions stop here: every failure is
// an Error of the domain "metadata". Any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/LocationProvider.h"
#include "platform/foundation/Value.h"

namespace plat {

enum class MetadataError { Unreadable = 1, Unwritable };
constexpr const char* errorDomain(MetadataError) { return "metadata"; }

class ImageMetadata {
public:
    // "HH:MM:SS.ffffff" and "YYYY:MM:DD" of a moment (seconds since 1970), in UTC.
    static std::string gpsTimeStamp(double seconds);
    static std::string gpsDateStamp(double seconds);

    // The JPEG with the "{Exif}" entries of `exif` (a dictionary of names to values) and,
    // when a location is given, its GPS block.
    static ErrorOr<Bytes> addExifAndGps(std::span<const std::uint8_t> jpeg, const Value& exif,
                                        const std::optional<Location>& location);
    // Every EXIF entry of a picture, by exiv2's key ("Exif.GPSInfo.GPSLatitudeRef"), as text.
    static ErrorOr<std::map<std::string, std::string>> readExif(std::span<const std::uint8_t> picture);
};

}  // namespace plat

/*
 * Adds EXIF tags and a GPS block to JPEG bytes, and reads EXIF tags back, through exiv2 working on
 * in-memory buffers. Each entry point first runs initializeOnce and wraps its exiv2 calls in a try
 * block, whose caught exceptions become metadata Errors. The helpers turn a count of seconds into
 * UTC calendar fields, an angle into degree-minute-second rationals, and a Value into tag text.
 * The time and date stamps are built from integers with snprintf.
 */
#include "platform/media/ImageMetadata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <exiv2/exiv2.hpp>

namespace plat {

namespace {

void initializeOnce()
{
    // call_once makes the muting and the XMP parser setup happen a single time, even when threads
    // enter together.
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

std::tm utcOf(double seconds, double* fraction)
{
    // Using floor rather than truncation keeps the fraction in [0, 1) for moments before 1970 too.
    // gmtime_r fills a tm owned by the caller, so calls on different threads do not share one.
    const double whole = std::floor(seconds);
    *fraction = seconds - whole;
    const auto time = static_cast<std::time_t>(whole);
    std::tm tm {};
    gmtime_r(&time, &tm);
    return tm;
}

// Degrees, minutes and seconds (in 1/10000) of an angle's size, as exiv2 reads rationals;
// counted in whole 1/10000 seconds so that no rounding leaves 60 seconds.
std::string dmsOf(double degrees)
{
    // Example: 37.7749 degrees is 1359896400 ten-thousandths of a second, which gives 37 degrees,
    // 2266 % 60 = 46 minutes and 296400/10000 = 29.64 seconds. The sign is dropped; the caller
    // writes it as the reference letter.
    const long long total = std::llround(std::fabs(degrees) * 3600 * 10000);
    char text[96];
    std::snprintf(text, sizeof text, "%lld/1 %lld/1 %lld/10000", total / 36000000, total / 600000 % 60,
                  total % 600000);
    return text;
}

const char* const kExifKeys[][2] = {
    {"DateTimeOriginal", "Exif.Photo.DateTimeOriginal"},
    {"DateTimeDigitized", "Exif.Photo.DateTimeDigitized"},
    {"PixelXDimension", "Exif.Photo.PixelXDimension"},
    {"PixelYDimension", "Exif.Photo.PixelYDimension"},
    {"ColorSpace", "Exif.Photo.ColorSpace"},
};

std::string textOf(const Value& value)
{
    // Integers are written as they are and other numbers are rounded to the nearest integer. Any
    // other kind gives an empty string, which addExifAndGps skips.
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer())
        return std::to_string(value.get<long long>());
    if (value.is_number())
        return std::to_string(std::llround(value.get<double>()));
    return {};
}

}  // namespace

std::string ImageMetadata::gpsTimeStamp(double seconds)
{
    double fraction = 0;
    const std::tm tm = utcOf(seconds, &fraction);
    // Integers only: printf's %f would take the locale's decimal point.
    const long long micros = std::min(std::llround(fraction * 1e6), 999999LL);
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06lld", tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
    return text;
}

std::string ImageMetadata::gpsDateStamp(double seconds)
{
    double fraction = 0;
    const std::tm tm = utcOf(seconds, &fraction);
    char text[32];
    // tm counts years from 1900 and months from 0.
    std::snprintf(text, sizeof text, "%04d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return text;
}

ErrorOr<Bytes> ImageMetadata::addExifAndGps(std::span<const std::uint8_t> jpeg, const Value& exif,
                                            const std::optional<Location>& location)
{
    initializeOnce();
    try {
        auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
        // Anything exiv2 cannot open, or opens as another format, is refused.
        if (!image.get() || image->imageType() != Exiv2::ImageType::jpeg)
            return Error::fromCode(MetadataError::Unreadable, "cannot add metadata: the picture is no JPEG");
        // Existing metadata is read first so that writeMetadata keeps it, while the entries below
        // replace any entry with the same key.
        image->readMetadata();
        Exiv2::ExifData& data = image->exifData();
        if (exif.is_object()) {
            for (const auto& [name, key] : kExifKeys) {
                const auto found = exif.find(name);
                if (found != exif.end() && !textOf(*found).empty())
                    data[key] = textOf(*found);
            }
        }
        if (location) {
            // exiv2 parses each assigned string by the tag's type: space-separated bytes here, and
            // rationals for the angles.
            data["Exif.GPSInfo.GPSVersionID"] = "2 2 0 0";
            // The reference letter carries the sign and dmsOf carries the magnitude; 0 counts as
            // north or east.
            data["Exif.GPSInfo.GPSLatitudeRef"] = location->latitude < 0 ? "S" : "N";
            data["Exif.GPSInfo.GPSLatitude"] = dmsOf(location->latitude);
            data["Exif.GPSInfo.GPSLongitudeRef"] = location->longitude < 0 ? "W" : "E";
            data["Exif.GPSInfo.GPSLongitude"] = dmsOf(location->longitude);
            // A NaN or infinite altitude means unknown, so neither altitude tag is written.
            if (std::isfinite(location->altitude)) {
                data["Exif.GPSInfo.GPSAltitudeRef"] = location->altitude < 0 ? "1" : "0";
                // A rational in millimetres of the magnitude: -12.3456 metres gives reference 1
                // and 12346/1000.
                data["Exif.GPSInfo.GPSAltitude"] =
                    std::to_string(std::llround(std::fabs(location->altitude) * 1000)) + "/1000";
            }
            double fraction = 0;
            const std::tm tm = utcOf(location->timestamp, &fraction);
            // Hours and minutes are whole rationals, and seconds keep their fraction in
            // millionths: 5.25 seconds becomes 5250000/1000000.
            data["Exif.GPSInfo.GPSTimeStamp"] = std::to_string(tm.tm_hour) + "/1 " + std::to_string(tm.tm_min) + "/1 "
                + std::to_string(std::llround((tm.tm_sec + fraction) * 1000000)) + "/1000000";
            data["Exif.GPSInfo.GPSDateStamp"] = gpsDateStamp(location->timestamp);
        }
        // The rewritten file lives in the image's memory io, and it is read back whole from its
        // start.
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
        return Bytes(buffer.pData_, buffer.pData_ + buffer.size_);
    } catch (const std::exception& error) {
        return Error::fromCode(MetadataError::Unwritable, std::string("cannot add metadata: ") + error.what());
    }
}

ErrorOr<std::map<std::string, std::string>> ImageMetadata::readExif(std::span<const std::uint8_t> picture)
{
    initializeOnce();
    try {
        auto image = Exiv2::ImageFactory::open(picture.data(), static_cast<long>(picture.size()));
        if (!image.get())
            return Error::fromCode(MetadataError::Unreadable, "cannot read metadata: no picture");
        image->readMetadata();
        std::map<std::string, std::string> entries;
        for (const auto& datum : image->exifData())
            entries[datum.key()] = datum.toString();
        return entries;
    } catch (const std::exception& error) {
        return Error::fromCode(MetadataError::Unreadable, std::string("cannot read metadata: ") + error.what());
    }
}

}  // namespace plat

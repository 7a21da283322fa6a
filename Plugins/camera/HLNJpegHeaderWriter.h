#pragma once
// HLNJpegHeaderWriter: builds an EXIF APP1 segment from a picture's properties (a "{TIFF}"
// and an "{Exif}" group of named values) as lower-case hex text, and splices such a
// segment into JPEG bytes in place of their APP1 segments.
//
// The segment is big-endian: "Exif\0\0", a TIFF header, IFD0 (the "{TIFF}" tags this
// writer knows, then the link to the sub-IFD), and the sub-IFD (the "{Exif}" tags it
// knows); values over four bytes go to each IFD's data area. Entries are in tag order.
// Names the tables lack are left out. Texts are 7-bit ASCII: other characters become
// "?". Rationals are continued fractions that stop before a term would overflow 32 bits.
//
// The camera writes its metadata through plat::ImageMetadata; nothing calls this class.
// Stateless apart from its tables; any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

class HLNJpegHeaderWriter {
public:
    using Value = std::variant<std::string, double>;
    using Group = std::map<std::string, Value>;
    // "{TIFF}" and "{Exif}" (other groups are ignored).
    using Properties = std::map<std::string, Group>;

    struct Format {
        std::uint16_t tag = 0;
        int type = 0;        // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL
        std::uint32_t count = 0;  // 0: from the value's length
        const char* appended = "";  // hex text after an ASCII value ("00")
    };

    HLNJpegHeaderWriter();

    // The whole segment (FF E1, length, body) as hex text; none when it would not fit the
    // 16-bit length.
    std::optional<std::string> createExifAPP1(const Properties& properties) const;

    struct Splice {
        std::vector<std::uint8_t> jpeg;
        bool replaced = false;
    };
    // Walks the JPEG's marker chain from SOI and replaces the first run of consecutive APP1
    // segments, each by one copy of the segment. No APP1 before SOS, a malformed chain or
    // a segment text that is not hex: the input unchanged, not replaced.
    static Splice spliceExifBlockIntoJpeg(std::span<const std::uint8_t> jpeg, const std::string& segmentHex);

    // Pieces, public for their tests.
    // The value's text by the format's type (empty for other types).
    static std::string valueText(const Format& format, const Value& value);
    // A RATIONAL's text "%08x%08x", numerator and denominator.
    static std::string rationalText(double value, std::uint32_t* numerator = nullptr,
                                    std::uint32_t* denominator = nullptr);

private:
    // One IFD's text; `offset` is where it starts (from the TIFF header, less 8) and comes
    // back as where the next one starts.
    std::string createIFD(const Group& group, const std::map<std::string, Format>& table, bool isIFD0,
                          std::uint32_t& offset) const;

    std::map<std::string, Format> m_ifd0;
    std::map<std::string, Format> m_subIfd;
};

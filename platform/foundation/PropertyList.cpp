/*
 * Converts property lists parsed by libplist into plat::Value trees. parse() passes the bytes to
 * plist_from_memory and holds the node tree in a PlistRef, which frees it on every return. It then
 * converts the tree with convert(), which recurses into arrays and dictionaries, counts depth and
 * gives up past kMaxDepth. readFile() reads the whole file into memory and goes through parse().
 */
#include "platform/foundation/PropertyList.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include <plist/plist.h>

#include "platform/foundation/Text.h"

namespace plat {

namespace {

// Property list dates count seconds from 2001-01-01T00:00:00Z.
constexpr std::int64_t kPlistEpochOffset = 978307200;
// Deeper structures are refused rather than walked recursively.
constexpr int kMaxDepth = 512;

using PlistRef = std::unique_ptr<void, decltype(&plist_free)>;

// Adds the offset to get Unix seconds and splits them in UTC, dropping the microseconds; 0 becomes
// 978307200, which gives "2001-01-01T00:00:00Z".
std::string dateText(plist_t node)
{
    std::int32_t seconds = 0;
    std::int32_t microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    std::time_t unixTime = static_cast<std::time_t>(seconds + kPlistEpochOffset);
    std::tm parts {};
    gmtime_r(&unixTime, &parts);
    return formatC("%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour, parts.tm_min, parts.tm_sec);
}

std::optional<Value> convert(plist_t node, int depth)
{
    // std::nullopt stands only for depth; containers pass it up unchanged, and parse() turns it
    // into TooDeep.
    if (depth > kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return Value(flag != 0);
    }
    case PLIST_UINT: {
        std::uint64_t number = 0;
        plist_get_uint_val(node, &number);
        // Unsigned integers are stored as signed 64-bit values, as the header describes.
        return Value(static_cast<std::int64_t>(number));
    }
    case PLIST_UID: {
        std::uint64_t number = 0;
        plist_get_uid_val(node, &number);
        // UIDs are passed on as read, without the signed cast that integers get.
        return Value(number);
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return Value(number);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        // The pointer refers into the node, so the text is copied with its explicit length; a null
        // pointer gives an empty string.
        const char* text = plist_get_string_ptr(node, &length);
        return Value(text ? std::string(text, length) : std::string());
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
        // A null pointer gives an empty buffer.
        return Value::binary(bytes ? Bytes(begin, begin + length) : Bytes());
    }
    case PLIST_DATE:
        return Value(dateText(node));
    case PLIST_ARRAY: {
        Value array = Value::array();
        std::uint32_t count = plist_array_get_size(node);
        for (std::uint32_t index = 0; index < count; ++index) {
            // One failed item fails the whole array rather than leaving it partly built.
            auto item = convert(plist_array_get_item(node, index), depth + 1);
            if (!item)
                return std::nullopt;
            array.push_back(std::move(*item));
        }
        return array;
    }
    case PLIST_DICT: {
        Value object = Value::object();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        // The iterator and each key are released with std::free by these owners on every path, the
        // early returns included.
        std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, std::free);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            std::unique_ptr<char, decltype(&std::free)> keyOwner(key, std::free);
            // A null item marks the end of the dictionary.
            if (!item)
                break;
            auto value = convert(item, depth + 1);
            if (!value)
                return std::nullopt;
            // A later value under a key already present replaces the earlier one; a null key is
            // stored under the empty name.
            object[key ? key : ""] = std::move(*value);
        }
        return object;
    }
    default:
        // Any other node type becomes a default-constructed Value.
        return Value();
    }
}

}  // namespace

ErrorOr<Value> PropertyList::parse(std::string_view data)
{
    const Error malformed = Error::fromCode(PropertyListError::Malformed, "not a property list");
    // plist_from_memory takes a 32-bit length, so larger data is refused before the cast.
    if (data.empty() || data.size() > std::numeric_limits<std::uint32_t>::max())
        return malformed;
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &root);
    PlistRef owner(root, plist_free);
    // The library's return code is not read; a null root alone marks data it could not parse.
    if (!root)
        return malformed;
    auto value = convert(root, 0);
    if (!value)
        return Error::fromCode(PropertyListError::TooDeep, "property list nested too deeply");
    return std::move(*value);
}

ErrorOr<Value> PropertyList::readFile(const std::string& path)
{
    // Binary mode keeps the bytes unaltered for binary property lists.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Error::fromErrno("cannot open " + path);
    std::stringstream content;
    content << file.rdbuf();
    return parse(content.str());
}

}  // namespace plat

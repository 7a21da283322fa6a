/*
 * Converts between native byte buffers (HLNValue's binary kind) and the tagged object that carries
 * base64 text. Detection, decoding and the deep rewrite all go through isArrayBufferObject and
 * HLNBase64. withBytesAsObjects relies on containsBytes to leave untouched any branch without
 * bytes.
 */
#include "HollinLib/HLNArrayBuffer.h"

#include "HollinLib/HLNBase64.h"

HLNValue HLNArrayBuffer::objectFromBytes(const HLNBytes& bytes)
{
    return HLNValue { { "HLNType", "ArrayBuffer" }, { "data", HLNBase64::encode(bytes) } };
}

bool HLNArrayBuffer::isArrayBufferObject(const HLNValue& value)
{
    if (!value.is_object())
        return false;
    auto type = value.find("HLNType");
    // Only the "data" key's presence is checked here; bytesFromObject then rejects a non-string
    // value.
    return type != value.end() && type->is_string() && type->get_ref<const std::string&>() == "ArrayBuffer"
           && value.contains("data");
}

std::optional<HLNBytes> HLNArrayBuffer::bytesFromObject(const HLNValue& value)
{
    if (!isArrayBufferObject(value))
        return std::nullopt;
    const HLNValue& data = value.at("data");
    if (!data.is_string())
        return std::nullopt;
    return HLNBase64::decode(data.get_ref<const std::string&>());
}

bool HLNArrayBuffer::containsBytes(const HLNValue& value)
{
    if (value.is_binary())
        return true;
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value)
            if (containsBytes(element))
                return true;
    }
    return false;
}

HLNValue HLNArrayBuffer::withBytesAsObjects(const HLNValue& value)
{
    if (value.is_binary())
        return objectFromBytes(value.get_binary());
    // A value with no bytes anywhere comes back as it is.
    if (!containsBytes(value))
        return value;
    HLNValue copy = value;
    if (copy.is_array() || copy.is_object()) {
        // Only children that hold bytes are rewritten; containsBytes is asked again at each level
        // on the way down.
        for (auto& element : copy)
            if (containsBytes(element))
                element = withBytesAsObjects(element);
    }
    return copy;
}

#pragma once
// HLNArrayBuffer: the wire form of byte buffers between page and native side, the
// array-buffer object {"HLNType":"ArrayBuffer","data":<standard base64>}. Native code
// holds byte buffers as HLNValue's binary kind; this converts in both directions.
// Stateless; callable from any thread.
#include <optional>

#include "HollinLib/HLNValue.h"

class HLNArrayBuffer {
public:
    // {"HLNType":"ArrayBuffer","data":<base64 of bytes>}, exactly these two keys.
    static HLNValue objectFromBytes(const HLNBytes& bytes);
    // True for an object whose "HLNType" is the string "ArrayBuffer" and that has a
    // "data" key (whatever its value).
    static bool isArrayBufferObject(const HLNValue& value);
    // The bytes of an array-buffer object whose "data" is a string of strict base64;
    // nullopt otherwise.
    static std::optional<HLNBytes> bytesFromObject(const HLNValue& value);
    // A copy of `value` in which every byte buffer, at any depth, is an array-buffer
    // object: the only form in which bytes may leave the native side.
    static HLNValue withBytesAsObjects(const HLNValue& value);
    static bool containsBytes(const HLNValue& value);
};

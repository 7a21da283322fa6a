// Feeds arbitrary text to the bridge's intake: batch decoding, command construction
// (array-buffer conversion included), typed argument access, and the writer that sends
// values back to the page. Any crash or sanitizer report is a bug; so is a writer
// output that is not valid JSON or still holds a raw U+2028, a quick reader's answer
// that differs from the general reader's, and compact text that differs from the
// general writer's.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "HollinLib/HLNArrayBuffer.h"
#include "HollinLib/HLNBase64.h"
#include "HollinLib/HLNCommandBatchReader.h"
#include "HollinLib/HLNCommandQueue.h"
#include "HollinLib/HLNInvokedUrlCommand.h"
#include "HollinLib/HLNJSONSerializingPrivate.h"
#include "HollinLib/HLNJSONWriter.h"
#include "HollinLib/HLNPluginResult.h"
#include "platform/foundation/Log.h"

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Equal values of equal kinds all the way down.
bool sameKinds(const HLNValue& a, const HLNValue& b)
{
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (!a.is_array() && !a.is_object())
        return a == b;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if ((a.is_object() && x.key() != y.key()) || !sameKinds(*x, *y))
            return false;
    return true;
}

void checkWriter(const HLNValue& value)
{
    std::string text = HLNPluginResult(HLNResultStatus::OK, value).argumentsAsJSON();
    check(HLNValue::accept(text));
    check(text.find("\xE2\x80\xA8") == std::string::npos && text.find("\xE2\x80\xA9") == std::string::npos);
    if (HLNArrayBuffer::containsBytes(value))
        return;  // byte buffers go through the general writer as array-buffer objects
    std::string general = value.dump(-1, ' ', false, HLNValue::error_handler_t::replace);
    for (const char* separator : { "\xE2\x80\xA8", "\xE2\x80\xA9" })
        for (auto at = general.find(separator); at != std::string::npos; at = general.find(separator, at))
            general.replace(at, 3, separator[2] == '\xA8' ? "\\u2028" : "\\u2029");
    check(text == general);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    plat::LogCapture quiet;  // keeps the log lines of bad input off the terminal
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto bytes = HLNBase64::decode(text))
        check(HLNBase64::encode(*bytes) == text);  // strict: only canonical text decodes
    auto fragment = HLNJSONSerializingPrivate::hln_JSONFragment(text);
    if (fragment)
        checkWriter(*fragment);
    if (auto quick = HLNCommandBatchReader::readValue(text))
        check(fragment && sameKinds(*quick, *fragment));

    auto batch = HLNCommandQueue::decodeCommandBatch(text);
    if (auto quick = HLNCommandBatchReader::read(text)) {
        check(batch && batch->size() == quick->size());
        for (std::size_t i = 0; i < quick->size(); ++i) {
            const HLNValue& entry = (*batch)[i];
            const HLNCommandParts& parts = (*quick)[i];
            check(entry.size() == 4 && entry[1] == parts.service && entry[2] == parts.action);
            check(parts.callbackId ? entry[0] == *parts.callbackId : entry[0].is_null());
            check(sameKinds(entry[3], parts.arguments));
        }
    }
    if (!batch)
        return 0;
    for (auto& entry : *batch) {
        auto command = HLNInvokedUrlCommand::commandFromJson(std::move(entry));
        if (!command)
            continue;
        check(command->arguments().is_array());
        for (std::size_t i = 0; i <= command->arguments().size(); ++i) {
            for (auto kind : { HLNValueKind::String, HLNValueKind::Number, HLNValueKind::Bool, HLNValueKind::Array,
                               HLNValueKind::Object, HLNValueKind::Bytes })
                (void)command->argumentAtIndexWithDefaultAndClass(i, nullptr, kind);
        }
        checkWriter(command->arguments());
    }
    return 0;
}

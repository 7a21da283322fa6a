// Feeds arbitrary text to the bridge's intake: batch decoding, command construction
// (array-buffer conversion included), typed argument access, and the writer that sends
// values back to the page. Any crash or sanitizer report is a bug; so is a writer
// output that is not valid JSON or still holds a raw U+2028.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "HollinLib/HLNBase64.h"
#include "HollinLib/HLNCommandQueue.h"
#include "HollinLib/HLNInvokedUrlCommand.h"
#include "HollinLib/HLNJSONSerializingPrivate.h"
#include "HollinLib/HLNPluginResult.h"
#include "platform/foundation/Log.h"

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkWriter(const HLNValue& value)
{
    std::string text = HLNPluginResult(HLNResultStatus::OK, value).argumentsAsJSON();
    check(HLNValue::accept(text));
    check(text.find("\xE2\x80\xA8") == std::string::npos && text.find("\xE2\x80\xA9") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    plat::LogCapture quiet;  // keeps the log lines of bad input off the terminal
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto bytes = HLNBase64::decode(text))
        check(HLNBase64::encode(*bytes) == text);  // strict: only canonical text decodes
    if (auto fragment = HLNJSONSerializingPrivate::hln_JSONFragment(text))
        checkWriter(*fragment);

    auto batch = HLNCommandQueue::decodeCommandBatch(text);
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

#include "tests/support/FakePage.h"

#include <gtest/gtest.h>

#include "platform/foundation/Text.h"

namespace hln::test {

const std::string FakePage::kFetchScript = "hollin.require('hollin/exec').nativeFetchMessages()";
const std::string FakePage::kEvalAndFetchPrefix = "try{hollin.require('hollin/exec').nativeEvalAndFetch(function(){";
const std::string FakePage::kEvalAndFetchSuffix = "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";
const std::string FakePage::kCallbackPrefix = "hollin.require('hollin/exec').nativeCallback(";

namespace {
const std::string kDocumentEvent = "hollin.fireDocumentEvent(";
}

HLNValue FakePage::nextBatch()
{
    if (m_batches.empty())
        return "";
    std::string text = std::move(m_batches.front());
    m_batches.pop_front();
    return text;
}

HLNValue FakePage::evaluate(const std::string& script)
{
    if (script == kFetchScript)
        return nextBatch();
    if (plat::startsWith(script, kEvalAndFetchPrefix) && plat::endsWith(script, kEvalAndFetchSuffix)
        && script.size() >= kEvalAndFetchPrefix.size() + kEvalAndFetchSuffix.size()) {
        std::string body = script.substr(kEvalAndFetchPrefix.size(),
                                         script.size() - kEvalAndFetchPrefix.size() - kEvalAndFetchSuffix.size());
        m_evalAndFetchBodies.push_back(body);
        evaluate(body);
        return nextBatch();
    }
    if (plat::startsWith(script, kCallbackPrefix) && plat::endsWith(script, ")")) {
        std::size_t before = m_callbacks.size();
        recordCallback(script.substr(kCallbackPrefix.size(), script.size() - kCallbackPrefix.size() - 1));
        if (m_callbacks.size() == before || !onCallback)
            return nullptr;
        return onCallback(m_callbacks.back());
    }
    auto event = script.find(kDocumentEvent);
    auto close = script.rfind(')');
    if (event != std::string::npos && close != std::string::npos && close > event) {
        DocumentEvent record;
        auto from = event + kDocumentEvent.size();
        record.arguments = script.substr(from, close - from);
        auto quote = record.arguments.find('\'');
        auto end = quote == std::string::npos ? quote : record.arguments.find('\'', quote + 1);
        if (end != std::string::npos)
            record.name = record.arguments.substr(quote + 1, end - quote - 1);
        journal.push_back("event:" + record.name);
        m_documentEvents.push_back(std::move(record));
        return nullptr;
    }
    m_otherScripts.push_back(script);
    return nullptr;
}

// `arguments` is "'<id>',<status>,<json>,<keep>, <fifth>".
void FakePage::recordCallback(const std::string& arguments)
{
    Callback callback;
    auto idEnd = arguments.find('\'', 1);
    auto statusEnd = idEnd == std::string::npos ? idEnd : arguments.find(',', idEnd + 2);
    auto fifthStart = arguments.rfind(", ");
    auto keepStart = fifthStart == std::string::npos ? fifthStart : arguments.rfind(',', fifthStart - 1);
    if (arguments.empty() || arguments[0] != '\'' || idEnd == std::string::npos || arguments.compare(idEnd, 2, "',") != 0
        || statusEnd == std::string::npos || keepStart == std::string::npos || keepStart <= statusEnd) {
        ADD_FAILURE() << "malformed nativeCallback arguments: " << arguments;
        return;
    }
    callback.callbackId = arguments.substr(1, idEnd - 1);
    callback.status = std::stoi(arguments.substr(idEnd + 2, statusEnd - idEnd - 2));
    callback.messageJSON = arguments.substr(statusEnd + 1, keepStart - statusEnd - 1);
    callback.keepCallback = std::stoi(arguments.substr(keepStart + 1, fifthStart - keepStart - 1));
    callback.fifth = std::stoi(arguments.substr(fifthStart + 2));
    try {
        callback.message = HLNValue::parse(callback.messageJSON);
    } catch (const std::exception&) {
        ADD_FAILURE() << "nativeCallback message is not JSON: " << callback.messageJSON;
    }
    journal.push_back("callback:" + callback.callbackId);
    m_callbacks.push_back(std::move(callback));
}

}  // namespace hln::test

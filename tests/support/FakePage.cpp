/*
 * Interprets the scripts the native side sends as the bridge's page script would, without any
 * JavaScript engine. evaluate() tries each recognised form in a fixed order: the fetch script, the
 * eval-and-fetch wrapper, a nativeCallback, a document event, and then plain call or assignment
 * statements. Each match goes into its own list and into the shared journal. Batches the test
 * queues leave through nextBatch(), one per fetch. The anonymous helpers form a small reader:
 * splitOutside cuts text at separators outside quotes and brackets, readStatement turns one
 * statement into a PageCall, and readLiteral rewrites JS literals as JSON for HLNValue::parse.
 */
#include "tests/support/FakePage.h"

#include <cctype>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/foundation/Text.h"

namespace hln::test {

// evaluate() compares against this text exactly, so a fetch that differs by even one space is not
// treated as a fetch and falls through to the later cases.
const std::string FakePage::kFetchScript = "hollin.require('hollin/exec').nativeFetchMessages()";
const std::string FakePage::kEvalAndFetchPrefix = "try{hollin.require('hollin/exec').nativeEvalAndFetch(function(){";
const std::string FakePage::kEvalAndFetchSuffix = "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";
const std::string FakePage::kCallbackPrefix = "hollin.require('hollin/exec').nativeCallback(";

namespace {

const std::string kDocumentEvent = "hollin.fireDocumentEvent(";
const std::string kWindowEvent = "hollin.fireWindowEvent";

std::string_view trimmed(std::string_view text)
{
    // Only spaces, tabs and newlines count as blank, and an all-blank input gives an empty view.
    // For "  a.b  ", first is 2 and last is 4, so the result is the three characters "a.b".
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// The parts of `text` between the `separator`s that stand outside strings and brackets;
// none when a string or a bracket is left open.
std::optional<std::vector<std::string_view>> splitOutside(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            // Inside a string, a backslash skips the next character, so an escaped quote does not
            // end the string.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            // All three bracket kinds share one depth counter.
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            // A closer with no opener drives depth below zero and fails the whole split at once.
            if (--depth < 0)
                return std::nullopt;
        } else if (c == separator && depth == 0) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (quote || depth)
        return std::nullopt;
    // The last part is pushed after the loop, so n separators give n+1 parts. "a;b;" gives "a",
    // "b" and "", and an empty text gives one empty part.
    parts.push_back(text.substr(start));
    return parts;
}

// Identifiers joined by dots ("hollin.plugins.Keyboard.isVisible").
bool isDottedName(std::string_view text)
{
    // Rejects an empty name and any empty segment, whether it is at either end or between two
    // dots.
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$';
        const bool digit = std::isdigit(static_cast<unsigned char>(c));
        // A digit is accepted only where it does not start a segment: "a1.b2" passes, while "1a"
        // and "a.1b" fail.
        if (!(letter || c == '.' || (digit && i > 0 && text[i - 1] != '.')))
            return false;
    }
    return true;
}

// A literal of JSON's kinds, as JSON or as JS writes it with 'single-quoted' strings.
std::optional<HLNValue> readLiteral(std::string_view text)
{
    // Builds JSON text and leaves validation to HLNValue::parse. Text outside strings is copied
    // unchanged, so numbers, true, false, null, arrays and objects all reach the parser as
    // written.
    std::string json;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\'') {
            json += text[i];
            if (text[i] == '"') {  // a JSON string, copied as it stands
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    json += text[i];
                    if (text[i] == '\\' && i + 1 < text.size())
                        json += text[++i];
                }
                // An unterminated double-quoted string fails the whole literal.
                if (i == text.size())
                    return std::nullopt;
                json += '"';
            }
            continue;
        }
        // A single-quoted string becomes a double-quoted one. An escaped single quote loses its
        // backslash, other escapes are kept, and a bare double quote gains a backslash. For 'it\'s
        // "x"' the JSON is "it's \"x\"".
        json += '"';
        for (++i; i < text.size() && text[i] != '\''; ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\'') {
                json += text[++i];
            } else if (text[i] == '\\' && i + 1 < text.size()) {
                // The escape as it stands (one statement each: `+=` reads its right side first).
                json += text[i];
                json += text[++i];
            } else if (text[i] == '"') {
                json += "\\\"";
            } else {
                json += text[i];
            }
        }
        if (i == text.size())
            return std::nullopt;
        json += '"';
    }
    // A parse failure yields no value instead of an exception, so the statement is rejected.
    try {
        return HLNValue::parse(json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// One statement as a call "a.b(<literal>, ...)" or an assignment "a.b = <literal>".
std::optional<FakePage::PageCall> readStatement(std::string_view statement)
{
    FakePage::PageCall call;
    const auto open = statement.find('(');
    const auto equals = statement.find('=');
    // An '=' before any '(' marks an assignment. "a.b = f(1)" is therefore read as assigning the
    // text "f(1)", which readLiteral then rejects.
    if (equals != std::string_view::npos && (open == std::string_view::npos || equals < open)) {
        call.callee = std::string(trimmed(statement.substr(0, equals)));
        auto value = readLiteral(statement.substr(equals + 1));
        if (!isDottedName(call.callee) || !value)
            return std::nullopt;
        call.arguments.push_back(std::move(*value));
        call.assignment = true;
        return call;
    }
    // The caller has already trimmed the statement, so a call must end with ')' as its very last
    // character.
    if (open == std::string_view::npos || statement.back() != ')')
        return std::nullopt;
    call.callee = std::string(trimmed(statement.substr(0, open)));
    // A call needs at least one dot, so a bare "f()" is rejected, while an assignment may target a
    // bare name.
    if (!isDottedName(call.callee) || call.callee.find('.') == std::string::npos)
        return std::nullopt;
    // Drops the outer parentheses: for "a.b(1, 'x')" this is "1, 'x'".
    const std::string_view inside = statement.substr(open + 1, statement.size() - open - 2);
    const auto arguments = splitOutside(inside, ',');
    if (!arguments)
        return std::nullopt;
    // An empty or blank argument list gives a call with no arguments, instead of one empty literal
    // that would fail to parse.
    if (arguments->size() == 1 && trimmed(arguments->front()).empty())
        return call;
    for (const auto& argument : *arguments) {
        auto value = readLiteral(argument);
        if (!value)
            return std::nullopt;
        call.arguments.push_back(std::move(*value));
    }
    return call;
}

}  // namespace

HLNValue FakePage::nextBatch()
{
    // With nothing queued, a fetch answers an empty string rather than null.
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
        // The body runs through this same function before the batch is handed out, so anything it
        // records comes first.
        evaluate(body);
        return nextBatch();
    }
    if (plat::startsWith(script, kCallbackPrefix) && plat::endsWith(script, ")")) {
        std::size_t before = m_callbacks.size();
        recordCallback(script.substr(kCallbackPrefix.size(), script.size() - kCallbackPrefix.size() - 1));
        // A malformed callback adds nothing, and then, as when onCallback is unset, the script's
        // value is null.
        if (m_callbacks.size() == before || !onCallback)
            return nullptr;
        return onCallback(m_callbacks.back());
    }
    // Matched anywhere in the script up to its last ')'. The name is the first single-quoted text;
    // for "hollin.fireDocumentEvent('pause',null)" the arguments are "'pause',null" and the name
    // is "pause", and with no quotes the name stays empty.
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
    // Tried after the document-event form, so fireDocumentEvent scripts never reach it. If any
    // statement fails to read, the whole script goes to otherScripts instead.
    if (recordPageCalls(script))
        return nullptr;
    m_otherScripts.push_back(script);
    return answerOther ? answerOther(script) : nullptr;
}

bool FakePage::recordPageCalls(const std::string& script)
{
    const auto statements = splitOutside(script, ';');
    if (!statements)
        return false;
    std::vector<PageCall> calls;
    for (const auto& text : *statements) {
        const std::string_view statement = trimmed(text);
        if (statement.empty())
            continue;
        auto call = readStatement(statement);
        if (!call)
            return false;
        calls.push_back(std::move(*call));
    }
    // A script made only of blank statements is not treated as page calls.
    if (calls.empty())
        return false;
    // Records only after every statement has been read, so a script is never half-recorded.
    // Assignments are stored but not journalled.
    for (auto& call : calls) {
        if (!call.assignment)
            journal.push_back("call:" + call.callee);
        m_pageCalls.push_back(std::move(call));
    }
    return true;
}

std::vector<FakePage::WindowEvent> FakePage::windowEvents() const
{
    std::vector<WindowEvent> events;
    for (const auto& call : m_pageCalls) {
        // Skips assignments and any call whose first argument is not a string; the data is null
        // when a call passes only a name.
        if (call.assignment || call.callee != kWindowEvent || call.arguments.empty() || !call.arguments[0].is_string())
            continue;
        events.push_back({call.arguments[0].get<std::string>(), call.arguments.size() > 1 ? call.arguments[1] : nullptr});
    }
    return events;
}

// Lets gtest show a PageCall in its source form, such as a.b(1, "x") or a.b = true, with "?" for
// an assignment that has no value.
void PrintTo(const FakePage::PageCall& call, std::ostream* out)
{
    *out << call.callee;
    if (call.assignment) {
        *out << " = " << (call.arguments.empty() ? "?" : call.arguments[0].dump());
        return;
    }
    *out << '(';
    for (std::size_t i = 0; i < call.arguments.size(); ++i)
        *out << (i ? ", " : "") << call.arguments[i].dump();
    *out << ')';
}

void PrintTo(const FakePage::WindowEvent& event, std::ostream* out)
{
    *out << "window event " << event.name << ' ' << event.data.dump();
}

// `arguments` is "'<id>',<status>,<json>,<keep>, <fifth>".
void FakePage::recordCallback(const std::string& arguments)
{
    // The fields are read from both ends. For "'cb1',1,{"a":1},0, 3", the id "cb1" and status 1
    // come from the front, keep 0 and fifth 3 from the back via the last ", ", so the JSON between
    // them may contain commas.
    Callback callback;
    auto idEnd = arguments.find('\'', 1);
    auto statusEnd = idEnd == std::string::npos ? idEnd : arguments.find(',', idEnd + 2);
    auto fifthStart = arguments.rfind(", ");
    auto keepStart = fifthStart == std::string::npos ? fifthStart : arguments.rfind(',', fifthStart - 1);
    if (arguments.empty() || arguments[0] != '\'' || idEnd == std::string::npos || arguments.compare(idEnd, 2, "',") != 0
        || statusEnd == std::string::npos || keepStart == std::string::npos || keepStart <= statusEnd) {
        // A failure that does not stop the test; the callback is not recorded, which evaluate()
        // detects by the unchanged count.
        ADD_FAILURE() << "malformed nativeCallback arguments: " << arguments;
        return;
    }
    callback.callbackId = arguments.substr(1, idEnd - 1);
    callback.status = std::stoi(arguments.substr(idEnd + 2, statusEnd - idEnd - 2));
    callback.messageJSON = arguments.substr(statusEnd + 1, keepStart - statusEnd - 1);
    callback.keepCallback = std::stoi(arguments.substr(keepStart + 1, fifthStart - keepStart - 1));
    callback.fifth = std::stoi(arguments.substr(fifthStart + 2));
    // A message that is not JSON is still recorded, with message left at its default, after the
    // failure is reported.
    try {
        callback.message = HLNValue::parse(callback.messageJSON);
    } catch (const std::exception&) {
        ADD_FAILURE() << "nativeCallback message is not JSON: " << callback.messageJSON;
    }
    journal.push_back("callback:" + callback.callbackId);
    m_callbacks.push_back(std::move(callback));
}

}  // namespace hln::test

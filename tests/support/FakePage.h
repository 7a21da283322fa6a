#pragma once
// FakePage: the page side of the bridge for headless tests. It evaluates the scripts
// the native side sends, recognising the bridge script's entry points:
// - "hollin.require('hollin/exec').nativeFetchMessages()" → the next queued batch text;
// - the nativeEvalAndFetch wrapper → evaluates the wrapped body, then returns the next
//   queued batch text;
// - "hollin.require('hollin/exec').nativeCallback('<id>',<status>,<json>,<keep>, <n>)"
//   → recorded with its five values (the message must be valid JSON); its value is
//   what onCallback answers (null by default);
// - "hollin.fireDocumentEvent(...)" → recorded;
// - statements of calls "Name.method(<literal>, ...)" (hollin.fireWindowEvent among
//   them) and assignments "a.b = <literal>" → recorded as data, in order (pageCalls()),
//   when every statement of the script is one of them and the literals are JSON or JS
//   literals of the same kinds ('single-quoted' strings too).
// Anything else is recorded whole and evaluates to what answerOther answers (null by
// default). Main thread only (tests).
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "HollinLib/HLNValue.h"

namespace hln::test {

class FakePage {
public:
    struct Callback {
        std::string callbackId;
        int status = 0;
        std::string messageJSON;
        HLNValue message;
        int keepCallback = 0;
        int fifth = 0;
    };
    struct DocumentEvent {
        std::string name;
        std::string arguments;  // the text between the parentheses
    };
    // A call "hollin.fireWindowEvent('name', data)" or "Name.method(json)", or an
    // assignment "hollin.plugins.Name.flag = true" (its value the one argument).
    struct PageCall {
        std::string callee;
        std::vector<HLNValue> arguments;
        bool assignment = false;
        bool operator==(const PageCall&) const = default;
    };
    // The page calls to hollin.fireWindowEvent: the event's name and data (null when none).
    struct WindowEvent {
        std::string name;
        HLNValue data;
        bool operator==(const WindowEvent&) const = default;
    };

    // The value of an evaluated script.
    HLNValue evaluate(const std::string& script);

    // Calls the page has queued: each text is handed out whole by one fetch.
    void queueBatch(std::string batchText) { m_batches.push_back(std::move(batchText)); }
    std::size_t queuedBatches() const { return m_batches.size(); }

    std::function<HLNValue(const Callback&)> onCallback;
    // The value of a script the page does not recognise.
    std::function<HLNValue(const std::string& script)> answerOther;

    const std::vector<Callback>& callbacks() const { return m_callbacks; }
    const std::vector<DocumentEvent>& documentEvents() const { return m_documentEvents; }
    const std::vector<std::string>& evalAndFetchBodies() const { return m_evalAndFetchBodies; }
    const std::vector<std::string>& otherScripts() const { return m_otherScripts; }
    const std::vector<PageCall>& pageCalls() const { return m_pageCalls; }
    std::vector<WindowEvent> windowEvents() const;
    // A shared record of what happened in order: "callback:<id>", "event:<name>",
    // "call:<callee>", and whatever test plugins add.
    std::vector<std::string> journal;

    static const std::string kFetchScript;
    static const std::string kEvalAndFetchPrefix;
    static const std::string kEvalAndFetchSuffix;
    static const std::string kCallbackPrefix;

private:
    HLNValue nextBatch();
    void recordCallback(const std::string& arguments);
    bool recordPageCalls(const std::string& script);

    std::deque<std::string> m_batches;
    std::vector<Callback> m_callbacks;
    std::vector<DocumentEvent> m_documentEvents;
    std::vector<std::string> m_evalAndFetchBodies;
    std::vector<std::string> m_otherScripts;
    std::vector<PageCall> m_pageCalls;
};

void PrintTo(const FakePage::PageCall& call, std::ostream* out);
void PrintTo(const FakePage::WindowEvent& event, std::ostream* out);

}  // namespace hln::test

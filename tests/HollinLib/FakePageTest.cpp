/*
 * Checks how FakePage sorts what it is asked to evaluate. A script made wholly of dotted-name
 * calls, or of assignments of literals, is recorded as structured page calls. Any other script is
 * kept word for word in otherScripts. A table drives one script at a time through a fresh page,
 * and a last case checks that a script of several calls also fills the window-event list and the
 * journal, in script order.
 */
#include "tests/support/FakePage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using hln::test::FakePage;
using PageCall = FakePage::PageCall;

// The page reads calls and assignments as data only when the whole script is made of
// them; anything else stays a script text for the tests to see.
TEST(FakePageTest, ReadsCallsAndAssignmentsOfLiteralsAsDataAndNothingElse)
{
    // An empty calls list is the only way a case says the script must be refused as data.
    struct Case {
        std::string script;
        std::vector<PageCall> calls;  // none: an other script
    };
    // Accepted forms include single- and double-quoted strings, an escaped quote, nested objects
    // and arrays, null, an empty argument list, and a trailing "; ". A ";" or ")" inside a string
    // does not end a statement. An assignment becomes a PageCall whose third field is true, with
    // the assigned value as its single argument. Refused forms include an && expression, a
    // function literal, a chained call, a name without a dot, a non-literal right side and an
    // unterminated string. A script with one bad statement is refused whole, even when a valid
    // call comes before it.
    const Case cases[] = {
        {"hollin.plugins.Keyboard.isVisible = true; hollin.fireWindowEvent('native.keyboardshow', { 'keyboardHeight': 216.5 }); ",
         {{"hollin.plugins.Keyboard.isVisible", {true}, true},
          {"hollin.fireWindowEvent", {"native.keyboardshow", {{"keyboardHeight", 216.5}}}}}},
        {"StatusBar.onTap({\"x\":[1,\"a;b)\"],\"y\":null})", {{"StatusBar.onTap", {{{"x", {1, "a;b)"}}, {"y", nullptr}}}}}},
        {"hollin.fireWindowEvent('it\\'s \"quoted\"')", {{"hollin.fireWindowEvent", {"it's \"quoted\""}}}},
        {"window.Media.onStatus()", {{"window.Media.onStatus", {}}}},
        {"document.activeElement && document.activeElement.blur()", {}},
        {"document.addEventListener('deviceready',function(){handleOpenURL(\"a\");});", {}},
        {"a.b(1)(2)", {}},
        {"alert(1)", {}},
        {"a.b = c", {}},
        {"a.b('open", {}},
        {"Name.method(1); whatever else", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case gets a new page, so calls recorded by one script cannot leak into the next
        // case's expectations.
        FakePage page;
        EXPECT_EQ(page.evaluate(c.script), nullptr);
        EXPECT_EQ(page.pageCalls(), c.calls);
        // The two lists are exclusive: otherScripts holds the whole script exactly when no calls
        // were read from it.
        EXPECT_EQ(page.otherScripts(), c.calls.empty() ? std::vector<std::string> {c.script} : std::vector<std::string> {});
    }

    FakePage page;
    page.evaluate("hollin.fireWindowEvent('one'); Name.method(2); hollin.fireWindowEvent('two', {\"a\":1})");
    // Only hollin.fireWindowEvent calls count as window events: the first argument is the name and
    // the second the data, with nullptr when it is missing, so Name.method(2) is left out.
    EXPECT_EQ(page.windowEvents(), (std::vector<FakePage::WindowEvent> {{"one", nullptr}, {"two", {{"a", 1}}}}));
    // The journal, unlike windowEvents, records every call as "call:" plus its name, in the order
    // the script makes them.
    EXPECT_EQ(page.journal, (std::vector<std::string> {"call:hollin.fireWindowEvent", "call:Name.method",
                                                       "call:hollin.fireWindowEvent"}));
}

}  // namespace

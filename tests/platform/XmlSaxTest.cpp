/*
 * Tests plat::XmlSaxParser through RecordingDelegate, which turns each callback into one line of
 * text so a whole parse can be compared as one vector. A successful parse must report
 * startDocument, nested start and end events, then endDocument. Malformed or unreadable input must
 * end with exactly one parseError, whose message, line and column the delegate keeps, and no
 * endDocument. An exception thrown by the delegate must stop the parse and reach the caller.
 */
#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/XmlSax.h"
#include "tests/support/PlatformFixture.h"

namespace {

// Writes every event as one line, e.g. "start widget id=a", "end widget", "error 2:3 ...".
class RecordingDelegate : public plat::XmlSaxDelegate {
public:
    std::vector<std::string> events;
    // Holds the last error reported; only parseError writes it.
    plat::XmlParseError error;

    void startDocument() override { events.push_back("startDocument"); }
    void endDocument() override { events.push_back("endDocument"); }
    void startElement(const std::string& name, const Attributes& attributes) override
    {
        std::string event = "start " + name;
        for (const auto& [key, value] : attributes)
            event += " " + key + "=" + value;
        events.push_back(event);
    }
    void endElement(const std::string& name) override { events.push_back("end " + name); }
    void parseError(const plat::XmlParseError& parseError) override
    {
        error = parseError;
        events.push_back("error");
    }
};

}  // namespace

TEST(XmlSax, ReportsDocumentAndElementEventsInOrder)
{
    RecordingDelegate delegate;
    const char* xml = "<?xml version='1.0' encoding='UTF-8'?>\n"
                      "<widget id=\"io.hollin.demo\" version='1.0'>\n"
                      "  <preference name=\"a&amp;b\" value=\"&#233;\"/>\n"
                      "  <feature><param name='x'/></feature>\n"
                      "</widget>\n";
    EXPECT_TRUE(plat::XmlSaxParser::parseData(xml, delegate));
    // Entities and character references arrive decoded in attribute values, and a self-closing tag
    // gives both a start and an end event.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{
                                   "startDocument",
                                   "start widget id=io.hollin.demo version=1.0",
                                   "start preference name=a&b value=\xC3\xA9",
                                   "end preference",
                                   "start feature",
                                   "start param name=x",
                                   "end param",
                                   "end feature",
                                   "end widget",
                                   "endDocument",
                               }));
}

TEST(XmlSax, MalformedDocumentsStopWithOneErrorAtItsLineAndColumn)
{
    // Columns count from 1. In "  <b></a>", column 8 is the 'a' of the closing tag, and in the
    // duplicate-attribute row column 10 is the second 'x'. An unfinished "<a>" reports column 4,
    // just past its end.
    struct Case {
        const char* xml;
        const char* message;
        std::size_t line;
        std::size_t column;
    } cases[] = {
        {"<a>\n  <b></a>", "mismatched tag", 2, 8},  // expat points at the closing name
        {"<a x='1' x='2'/>", "duplicate attribute", 1, 10},
        {"<a>\n\n<b>&nope;</b></a>", "undefined entity", 3, 4},
        {"<a></a>\n<b/>", "junk after document element", 2, 1},
        {"", "no element found", 1, 1},
        {"<a>", "no element found", 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        RecordingDelegate delegate;
        EXPECT_FALSE(plat::XmlSaxParser::parseData(c.xml, delegate));
        EXPECT_EQ(delegate.error.message, c.message);
        EXPECT_EQ(delegate.error.line, c.line);
        EXPECT_EQ(delegate.error.column, c.column);
        ASSERT_FALSE(delegate.events.empty());
        EXPECT_EQ(delegate.events.back(), "error");
        EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "error"), 1);
        EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "endDocument"), 0);
    }
}

TEST(XmlSax, ParsesFilesAndReportsOneThatCannotBeOpenedAtLineZero)
{
    std::string dir = hln::test::makeTempDir();
    std::string path = dir + "/config.xml";
    std::ofstream(path) << "<widget>\n<content src=\"index.html\"/>\n</widget>";

    RecordingDelegate delegate;
    EXPECT_TRUE(plat::XmlSaxParser::parseFile(path, delegate));
    // Six events: the start and end of the document, and a start and end each for widget and
    // content.
    EXPECT_EQ(delegate.events.size(), 6u);
    EXPECT_EQ(delegate.events[2], "start content src=index.html");

    // A missing file and a folder both fail to open. The error names the path and uses line and
    // column 0, which the malformed-text cases never report.
    for (const std::string& unreadable : {dir + "/missing.xml", dir}) {
        RecordingDelegate failed;
        EXPECT_FALSE(plat::XmlSaxParser::parseFile(unreadable, failed));
        EXPECT_EQ(failed.events.back(), "error");
        EXPECT_NE(failed.error.message.find(unreadable), std::string::npos) << failed.error.message;
        EXPECT_EQ(failed.error.line, 0u);
        EXPECT_EQ(failed.error.column, 0u);
    }
}

TEST(XmlSax, ADelegateExceptionStopsTheParseAndReachesTheCaller)
{
    struct Throwing : RecordingDelegate {
        void startElement(const std::string& name, const Attributes& attributes) override
        {
            RecordingDelegate::startElement(name, attributes);
            if (name == "b")
                throw std::runtime_error("stop");
        }
    } delegate;
    EXPECT_THROW(plat::XmlSaxParser::parseData("<a><b/><c/></a>", delegate), std::runtime_error);
    // The recording stops at "start b": no end events, no error callback and no endDocument follow
    // the exception.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"startDocument", "start a", "start b"}));
}

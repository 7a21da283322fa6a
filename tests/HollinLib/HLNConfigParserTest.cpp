#include "HollinLib/HLNConfigParser.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"

namespace {

const char* const kFixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<widget id="com.example.app" version="1.0.0">
  <preference name="ErrorUrl" value="error.html"/>
  <preference name="Fullscreen" value="false"/>
  <preference name="fullscreen" value="true"/>
  <preference name="DisallowOverscroll" value="true"/>
  <preference name="disallowoverscroll"/>
  <preference value="orphan"/>
  <param name="ios-package" value="Stray" onload="true"/>
  <feature name="Camera">
    <param name="ios-package" value="HLNCamera"/>
    <param name="onload" value="true"/>
  </feature>
  <param name="onload" value="true"/>
  <feature name="Device">
    <param name="ios-package" value="HLNDevice"/>
    <param name="onload" value="True"/>
  </feature>
  <feature name="StatusBar">
    <param name="ios-package" value="HLNStatusBar" onload="TRUE"/>
    <param name="onload" value="true"/>
  </feature>
  <feature>
    <param name="ios-package" value="Nameless" onload="true"/>
  </feature>
  <platform name="ios">
    <preference name="BackgroundColor" value="0xff0000ff"/>
    <feature name="Keyboard"><param name="ios-package" value="HLNKeyboard"/></feature>
  </platform>
  <content src="first.html"/>
  <content src="second.html"/>
</widget>
)";

HLNConfigParser parse(std::string_view xml)
{
    HLNConfigParser parser;
    EXPECT_TRUE(plat::XmlSaxParser::parseData(xml, parser));
    return parser;
}

TEST(HLNConfigParserTest, FixtureGivesExpectedMaps)
{
    plat::LogCapture log;
    HLNConfigParser parser = parse(kFixture);

    // Preferences: lower-cased keys, the later duplicate wins, a value-less one removes,
    // nesting inside <platform> is ignored, a nameless one is skipped with a warning.
    const std::vector<HollinPreferences::Entry> settings = {
        {"errorurl", "error.html"}, {"fullscreen", "true"}, {"backgroundcolor", "0xff0000ff"}};
    EXPECT_EQ(parser.settings()->entries(), settings);
    EXPECT_EQ(parser.settings()->hollinSettingForKey("ERRORURL"), "error.html");

    // Services: a param outside a feature and a nameless feature's params have no effect.
    const std::map<std::string, std::string> plugins = {
        {"camera", "HLNCamera"}, {"device", "HLNDevice"}, {"keyboard", "HLNKeyboard"}, {"statusbar", "HLNStatusBar"}};
    EXPECT_EQ(parser.pluginsDict(), plugins);

    // Start-up marks: value exactly "true" or the onload attribute in any case, once per mark.
    EXPECT_EQ(parser.startupPluginNames(), (std::vector<std::string>{"camera", "statusbar", "statusbar"}));

    EXPECT_EQ(parser.startPage(), "second.html");
    EXPECT_EQ(log.count("WARNING: <preference> without a name attribute ignored"), 1u);
    EXPECT_EQ(log.count("WARNING: <feature> without a name attribute ignored"), 1u);
}

TEST(HLNConfigParserTest, SmallDocuments)
{
    struct Case {
        const char* xml;
        std::optional<std::string> startPage;
        std::vector<std::string> startup;
        std::size_t plugins;
    };
    const Case cases[] = {
        {"<widget/>", std::nullopt, {}, 0},
        {"<widget><content src='a.html'/><content/></widget>", std::nullopt, {}, 0},
        // Nesting of <content> is not checked.
        {"<widget><feature name='F'><content src='in.html'/></feature></widget>", "in.html", {}, 0},
        // The onload attribute counts without a "name" too; a value-less ios-package maps nothing.
        {"<widget><feature name='F'><param onload='true'/><param name='ios-package'/></feature></widget>",
         std::nullopt, {"f"}, 0},
        // Element names are compared exactly.
        {"<widget><Feature name='F'><param name='onload' value='true'/></Feature><Content src='x'/></widget>",
         std::nullopt, {}, 0},
        // Entities expand in attribute values.
        {"<widget><content src='a&amp;b.html'/></widget>", "a&b.html", {}, 0},
    };
    for (const auto& c : cases) {
        HLNConfigParser parser = parse(c.xml);
        EXPECT_EQ(parser.startPage(), c.startPage) << c.xml;
        EXPECT_EQ(parser.startupPluginNames(), c.startup) << c.xml;
        EXPECT_EQ(parser.pluginsDict().size(), c.plugins) << c.xml;
    }
}

TEST(HLNConfigParserTest, MalformedDocumentIsFatalWithOneBasedPosition)
{
    HLNConfigParser parser;
    try {
        plat::XmlSaxParser::parseData("<widget>\n  <preference name=\"a\" value=\"b\">\n</widget>\n", parser);
        FAIL() << "no fatal";
    } catch (const plat::FatalError& error) {
        EXPECT_STREQ(error.what(), "config.xml parse error line 3 col 3");
    }
}

}  // namespace

/*
 * Checks host configuration loading, using a fresh temporary directory as the main bundle.
 * writeConfig drops XML files into that bundle. loadSettings reads config.xml, or configFile when
 * set, into settings, a plugin map and start-up plugin names, and it fills startPage and
 * wwwFolderName only where the host left them unset. Errors that must stop the app surface as
 * plat::FatalError, and fatalText turns one into its message so cases can compare texts. The last
 * test drives parseSettingsWithParser with a delegate that records every callback.
 */
#include "HollinLib/HLNHostConfiguration.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "tests/support/PlatformFixture.h"

namespace {

class HLNHostConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bundle = hln::test::makeTempDir();
        // Each test gets its own bundle directory, so files written by earlier tests are never
        // found.
        plat::Bundle::setMain(m_bundle);
    }

    void writeConfig(const std::string& xml, const std::string& name = "config.xml")
    {
        // The temporary stream flushes and closes at the end of the statement, so the file is
        // complete before anything reads it.
        std::ofstream(m_bundle + "/" + name) << xml;
    }

    // A missing fatal error comes back as "(no fatal)", so it shows up as a text mismatch rather
    // than an uncaught exception.
    std::string fatalText(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const plat::FatalError& error) {
            return error.what();
        }
        return "(no fatal)";
    }

    std::string m_bundle;
};

TEST_F(HLNHostConfigurationTest, LoadSettingsInstallsTheFileAndDefaults)
{
    struct Case {
        const char* content;  // <content> element or ""
        std::optional<std::string> hostStartPage;
        std::optional<std::string> hostFolder;
        std::string startPage;
        std::string folder;
    };
    const Case cases[] = {
        {"<content src='file.html'/>", std::nullopt, std::nullopt, "file.html", "www"},
        {"", std::nullopt, std::nullopt, "index.html", "www"},
        {"<content src='file.html'/>", "host.html", "web", "host.html", "web"},
        {"", "host.html", std::nullopt, "host.html", "www"},
    };
    for (const auto& c : cases) {
        // The preference and feature are the same in every case, so each case also checks that
        // keys and plugin names come back lower-cased and that onload='true' lists the plugin for
        // start-up.
        writeConfig(std::string("<widget><preference name='ErrorUrl' value='e.html'/>"
                                "<feature name='Camera'><param name='ios-package' value='HLNCamera' onload='true'/>"
                                "</feature>")
                    + c.content + "</widget>");
        HLNHostConfiguration host;
        host.startPage = c.hostStartPage;
        host.wwwFolderName = c.hostFolder;
        host.loadSettings();
        EXPECT_EQ(host.startPage, c.startPage) << c.content;
        EXPECT_EQ(host.wwwFolderName, c.folder) << c.content;
        EXPECT_EQ(host.settings()->hollinSettingForKey("errorurl"), "e.html");
        EXPECT_EQ(host.pluginsMap(), (std::map<std::string, std::string>{{"camera", "HLNCamera"}}));
        EXPECT_EQ(host.startupPluginNames(), std::vector<std::string>{"camera"});
    }
}

TEST_F(HLNHostConfigurationTest, PreferenceOverridesReplaceTheFilesValuesWhateverTheCase)
{
    writeConfig("<widget><preference name='HollinWebViewEngine' value='HLNWKWebViewEngine'/>"
                "<preference name='ErrorUrl' value='e.html'/></widget>");
    HLNHostConfiguration host;
    // Override keys match whatever their case. hollinWEBVIEWengine replaces the file's value in
    // its original first position, while Fresh, having no match, is appended last; every key is
    // stored lower-cased.
    host.preferenceOverrides = {{"hollinWEBVIEWengine", "HLNUIWebViewEngine"}, {"Fresh", "yes"}};
    host.loadSettings();
    EXPECT_EQ(host.settings()->entries(), (std::vector<HollinPreferences::Entry>{{"hollinwebviewengine", "HLNUIWebViewEngine"},
                                                                              {"errorurl", "e.html"},
                                                                              {"fresh", "yes"}}));
}

TEST_F(HLNHostConfigurationTest, UnreadableFileLogsAndKeepsDefaults)
{
    // The path exists but is a directory, so the parser fails to start instead of the file being
    // reported missing.
    std::filesystem::create_directory(m_bundle + "/config.xml");  // exists, cannot be read
    plat::LogCapture log;
    HLNHostConfiguration host;
    host.loadSettings();
    EXPECT_TRUE(log.contains("Failed to initialize XML parser."));
    EXPECT_TRUE(host.settings()->empty());
    EXPECT_TRUE(host.pluginsMap().empty());
    // The defaults are still filled in after the parse fails.
    EXPECT_EQ(host.startPage, "index.html");
    EXPECT_EQ(host.wwwFolderName, "www");
}

TEST_F(HLNHostConfigurationTest, ConfigurationErrorsAreFatal)
{
    const std::string absent = m_bundle + "/absent.xml";
    struct Case {
        std::optional<std::string> configFile;
        const char* writeXml;  // config.xml contents, or null for none
        std::string text;
    };
    // Cases: no config.xml at all; a named relative file that is absent; an absent absolute path,
    // which gets its own message; and malformed XML, reported with the line and column of the
    // mismatch.
    const Case cases[] = {
        {std::nullopt, nullptr, "ERROR: config.xml not found in the main bundle!"},
        {"other.xml", "<widget/>", "ERROR: other.xml not found in the main bundle!"},
        {absent, "<widget/>",
         "ERROR: " + absent + " does not exist. Please run hollin-ios/bin/hollin_plist_to_config_xml path/to/project."},
        {std::nullopt, "<widget>\n<preference name='a'>\n  </widget>", "config.xml parse error line 3 col 5"},
    };
    for (const auto& c : cases) {
        // Removing config.xml first stops a file written by the previous case from satisfying the
        // next one.
        std::filesystem::remove(m_bundle + "/config.xml");
        if (c.writeXml)
            writeConfig(c.writeXml);
        HLNHostConfiguration host;
        host.configFile = c.configFile;
        EXPECT_EQ(fatalText([&] { host.loadSettings(); }), c.text);
    }
}

TEST_F(HLNHostConfigurationTest, ParsesWithAnyDelegate)
{
    // Records events in order, adding the href attribute when present, so the whole callback
    // sequence can be compared, including document start and end.
    struct Recorder : plat::XmlSaxDelegate {
        std::vector<std::string> events;
        void startDocument() override { events.push_back("start"); }
        void startElement(const std::string& name, const Attributes& attributes) override
        {
            events.push_back("<" + name + (attributes.count("href") ? " " + attributes.at("href") : "") + ">");
        }
        void endElement(const std::string& name) override { events.push_back("</" + name + ">"); }
        void endDocument() override { events.push_back("end"); }
    };
    writeConfig("<widget><allow-navigation href='https://*/*'/></widget>", "app.xml");
    HLNHostConfiguration host;
    host.configFile = m_bundle + "/app.xml";  // an absolute path is taken as it is
    Recorder recorder;
    host.parseSettingsWithParser(recorder);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "<widget>", "<allow-navigation https://*/*>",
                                                         "</allow-navigation>", "</widget>", "end"}));
}

}  // namespace

/*
 * Drives HLNViewController through start-up, page loading, app lifecycle events, user-agent
 * locking and teardown against fakes, and checks the order of the side effects. TracingEngine and
 * TracingPlugin append to one shared Trace, so a test can compare the exact sequence of
 * initialisations and page loads. The fixture registers engine and plugin factories into one
 * registry, writes config.xml and Info.plist into a temporary bundle, and creates the controller
 * lazily through host(). Tests that build a fresh host per case reset m_host and rewrite the
 * configuration first. Loops that load the view release the host's lock token before the next
 * pass.
 */
#include "HollinLib/HLNViewController.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HollinLib/HLNCommandDelegate.h"
#include "HollinLib/HLNNotifications.h"
#include "HollinLib/HLNPluginFactoryRegistry.h"
#include "HollinLib/HLNTimer.h"
#include "HollinLib/HLNUserAgentUtil.h"
#include "platform/foundation/AppDirs.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeDefaultUserAgent.h"
#include "tests/support/EchoPlugin.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/PlatformFixture.h"

namespace {

namespace fs = std::filesystem;
using hln::test::EchoPlugin;
using hln::test::FakeEngine;
using Trace = std::vector<std::string>;

// Fake engine default user agent; with no base, override or append it is the composed user agent,
// so load traces end in "ua=Engine/1.0".
constexpr const char* kEngineUserAgent = "Engine/1.0";

// An engine that writes what the host does with it into the test's trace.
class TracingEngine : public FakeEngine {
public:
    // canLoad is what canLoadRequest answers for every request; a false engine is one the host
    // must not use.
    TracingEngine(std::string name, std::shared_ptr<Trace> trace, bool canLoad)
        : m_name(std::move(name))
        , m_trace(std::move(trace))
        , m_canLoad(canLoad)
    {
    }

    std::string className() const override { return m_name; }
    void pluginInitialize() override { m_trace->push_back("initialize " + m_name); }
    // Answering false makes the host fall back to the default engine, as the "Refusing" case
    // shows: that engine is created but never initialised.
    bool canLoadRequest(const plat::UrlRequest&) override { return m_canLoad; }
    std::any loadRequest(const plat::UrlRequest& request) override
    {
        // Requests are recorded in load order; only the first load snapshots the storage-backup
        // user default, so a test can see whether the launch repair ran before any page was
        // requested.
        requests.push_back(request);
        if (requests.size() == 1)
            storeWebDataAtFirstLoad = plat::UserDefaults::standard().object("WebKitStoreWebDataForBackup");
        // The user agent is read from the user defaults at load time ("none" if unset), so the
        // trace shows whether it was written before the start page loaded.
        m_trace->push_back("load " + request.url().absoluteString()
                           + " ua=" + plat::UserDefaults::standard().string("UserAgent").value_or("none"));
        // Still hands the request to FakeEngine so its own handling of the load takes place.
        return FakeEngine::loadRequest(request);
    }

    std::vector<plat::UrlRequest> requests;
    // Stays empty until the first loadRequest call.
    std::optional<plat::Value> storeWebDataAtFirstLoad;

private:
    std::string m_name;
    std::shared_ptr<Trace> m_trace;
    bool m_canLoad;
};

// Plugin whose only behaviour is to log "initialize <name>" when the host starts it; feature
// entries in config.xml map to it.
class TracingPlugin : public HLNPlugin {
public:
    TracingPlugin(std::string name, std::shared_ptr<Trace> trace)
        : m_name(std::move(name))
        , m_trace(std::move(trace))
    {
    }
    std::string className() const override { return m_name; }
    void pluginInitialize() override { m_trace->push_back("initialize " + m_name); }

private:
    std::string m_name;
    std::shared_ptr<Trace> m_trace;
};

// Builds the exact script text the host sends for a lifecycle event, so scripts can be compared as
// strings; wrapped("a();") puts "a();" between "function(){" and "})}catch".
std::string wrapped(const std::string& js)
{
    return "try{hollin.require('hollin/exec').nativeEvalAndFetch(function(){" + js
           + "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";
}

class HLNViewControllerTest : public ::testing::Test {
protected:
    // Resets process-wide state (user-agent lock, timers, default user agent) because it outlives
    // each test; after the reset the lock tokens the tests expect start from 1.
    void SetUp() override
    {
        HLNUserAgentUtil::resetForTesting();
        HLNTimer::clearAll();
        m_userAgentSource = std::make_shared<plat::FakeDefaultUserAgent>(kEngineUserAgent);
        plat::DefaultUserAgent::setCurrent(m_userAgentSource);
        plat::UserDefaults::standard().setPath(std::string());

        // Temporary bundle with three pages; "my page.html" has a space so a percent-encoded start
        // page can be resolved to it.
        m_bundle = hln::test::makeTempDir();
        fs::create_directories(m_bundle + "/www");
        for (const char* page : {"index.html", "error.html", "my page.html"})
            std::ofstream(m_bundle + "/www/" + page) << "<html></html>";
        // Writes an empty widget and installs the bundle as main, so a host made without
        // writeConfig still finds a config.
        writeConfig("");

        m_factories = std::make_shared<HLNPluginFactoryRegistry>();
        // HLNUIWebViewEngine is the default engine the host falls back to; "Good" loads requests,
        // "Refusing" does not.
        for (const char* name : {"HLNUIWebViewEngine", "Good"})
            addEngine(name, true);
        addEngine("Refusing", false);
        // A factory returning nullptr models an engine that cannot be created at all.
        m_factories->registerEngineFactory("Unavailable", [](const plat::Rect&) { return nullptr; });
        for (const char* name : {"First", "Second", "Lazy", "Storage"}) {
            // The name is captured by value and the trace by shared pointer, so each plugin logs
            // into the same trace the test reads.
            m_factories->registerFactory(name, [name, trace = m_trace] {
                return std::make_shared<TracingPlugin>(name, trace);
            });
        }
        // Echo is a real support plugin with a pending-operation flag and back-references to the
        // host, used by the teardown and memory tests.
        m_factories->registerClass<EchoPlugin>("Echo");
    }

    void TearDown() override
    {
        // The host is destroyed first, so its teardown runs while the user-agent lock state and
        // the fake default user agent are still installed.
        m_host.reset();
        HLNUserAgentUtil::resetForTesting();
        plat::DefaultUserAgent::setCurrent(nullptr);
    }

    void addEngine(const std::string& name, bool canLoad)
    {
        // Each engine gets the frame the host asks for and is also kept in m_engines, so tests can
        // inspect it even after the host drops it.
        m_factories->registerEngineFactory(name, [this, name, canLoad](const plat::Rect& frame) {
            auto engine = std::make_shared<TracingEngine>(name, m_trace, canLoad);
            engine->engineWebView()->setFrame(frame);
            m_engines.push_back(engine);
            return engine;
        });
    }

    // config.xml with the given <preference>/<feature> elements; Bundle::main() is made
    // afresh so that a new Info.plist is read too.
    void writeConfig(const std::string& elements)
    {
        std::ofstream(m_bundle + "/config.xml") << "<widget>" << elements << "</widget>";
        plat::Bundle::setMain(m_bundle);
    }

    // An empty dictBody yields an empty dictionary, which the tests use as the "no key" case;
    // setMain re-reads the bundle so the next host sees it.
    void writeInfo(const std::string& dictBody)
    {
        std::ofstream(m_bundle + "/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << dictBody
            << "</dict></plist>\n";
        plat::Bundle::setMain(m_bundle);
    }

    // Builds one preference element; preference("ErrorUrl", "error.html") gives <preference
    // name='ErrorUrl' value='error.html'/>.
    static std::string preference(const std::string& name, const std::string& value)
    {
        return "<preference name='" + name + "' value='" + value + "'/>";
    }

    // Maps a service name to a plugin class; with onload the host starts the plugin during view
    // load, without it the plugin stays unstarted (as "Lazy" shows).
    static std::string feature(const std::string& service, const std::string& className, bool onload)
    {
        return "<feature name='" + service + "'><param name='ios-package' value='" + className + "'"
               + (onload ? " onload='true'" : "") + "/></feature>";
    }

    // Creates the controller on first use from the current bundle, so configuration must be
    // written before this call; creation alone already logs the start-up lines.
    HLNViewController& host()
    {
        if (!m_host)
            m_host = HLNViewController::create(m_factories);
        return *m_host;
    }

    // The host with its view loaded.
    HLNViewController& loadedHost()
    {
        // Touching view() is what runs the host's view loading, including plugin start-up and the
        // start page request.
        host().view();
        return *m_host;
    }

    // Throws instead of returning null so a test fails loudly when the host has no engine or one
    // not made by addEngine.
    TracingEngine& engine()
    {
        auto engine = std::dynamic_pointer_cast<TracingEngine>(host().webViewEngine());
        if (!engine)
            throw std::runtime_error("no engine");
        return *engine;
    }

    std::string wwwUrl(const std::string& page) const
    {
        // canonical() resolves links in the temporary path so the string matches the path the host
        // resolved; it throws if the bundle folder is gone.
        return plat::Url::fileUrl(fs::canonical(m_bundle).string() + "/www/" + page)->absoluteString();
    }

    std::shared_ptr<plat::FakeDefaultUserAgent> m_userAgentSource;
    std::string m_bundle;
    std::shared_ptr<HLNPluginFactoryRegistry> m_factories;
    // Shared with every engine and plugin the factories create, so their entries interleave in the
    // order the host called them.
    std::shared_ptr<Trace> m_trace = std::make_shared<Trace>();
    // Every engine created, in creation order, including ones the host then dropped.
    std::vector<std::shared_ptr<TracingEngine>> m_engines;
    // The launch repair of the web storage has run before the first page load: the
    // user default it sets, as the first load saw it.
    std::optional<plat::Value> storeWebDataAtFirstLoad() const
    {
        // The newest engine is the one created last; after a fallback that is the default engine.
        return m_engines.empty() ? std::nullopt : m_engines.back()->storeWebDataAtFirstLoad;
    }
    std::shared_ptr<HLNViewController> m_host;
};

TEST_F(HLNViewControllerTest, ViewDidLoadRunsItsStepsInOrder)
{
    // Lazy sits between two onload features, so the expected trace shows that onload features
    // start in config order and Lazy is skipped.
    writeConfig(preference("BackgroundColor", "#F00") + feature("First", "First", true)
                + feature("Lazy", "Lazy", false) + feature("Second", "Second", true));
    // Points the database directory elsewhere first so that the launch repair has something to
    // move into the caches directory.
    auto dirs = plat::AppDirs::create("org.hollin.test", hln::test::makeTempDir());
    ASSERT_TRUE(dirs);
    plat::AppDirs::setCurrent(dirs);
    plat::UserDefaults::standard().set("WebDatabaseDirectory", "/somewhere/else");
    plat::LogCapture log;
    auto& host = loadedHost();

    // The engine initialises before the onload plugins, and the start page loads only after them,
    // with the user agent already stored.
    EXPECT_EQ(*m_trace, (Trace{"initialize HLNUIWebViewEngine", "initialize First", "initialize Second",
                               "load " + wwwUrl("index.html") + " ua=" + kEngineUserAgent}));
    // With no BackupWebStorage preference the host records "cloud", and the storage default was
    // already true when the page loaded.
    EXPECT_EQ(host.settings().value("backupwebstorage", ""), "cloud");
    EXPECT_EQ(storeWebDataAtFirstLoad(), plat::Value(true));
    EXPECT_EQ(plat::UserDefaults::standard().string("WebDatabaseDirectory"), dirs->cachesDirectory());
    EXPECT_TRUE(log.contains("Fix applied for database locations?: YES"));

    // The engine is registered as the first plugin object under its own name; Lazy is absent
    // because it never started.
    const auto& plugins = host.pluginObjects();
    ASSERT_EQ(plugins.size(), 3u);
    EXPECT_EQ(plugins[0].first, "HLNUIWebViewEngine");
    EXPECT_EQ(plugins[0].second, std::dynamic_pointer_cast<HLNPlugin>(host.webViewEngine()));
    EXPECT_EQ(plugins[1].first, "First");
    EXPECT_EQ(plugins[2].first, "Second");

    std::vector<std::string> timerLines;
    // Keeps only the tags before the first "] ", dropping whatever follows; "[HLNTimer][first]
    // 3ms" becomes "[HLNTimer][first]".
    for (const auto& line : log.lines())
        if (line.starts_with("[HLNTimer]"))
            timerLines.push_back(line.substr(0, line.find("] ") + 1));
    // Start-up names are the lower-cased service names.
    EXPECT_EQ(timerLines, (std::vector<std::string>{"[HLNTimer][first]", "[HLNTimer][second]",
                                                    "[HLNTimer][TotalPluginStartup]"}));

    // Exactly one start request, with a 20-second timeout and the protocol's cache policy.
    ASSERT_EQ(engine().requests.size(), 1u);
    EXPECT_EQ(engine().requests[0].timeoutInterval(), 20.0);
    EXPECT_EQ(engine().requests[0].cachePolicy(), plat::UrlRequest::CachePolicy::UseProtocolCachePolicy);
    // The host holds token 1, the first one issued since SetUp reset the lock.
    EXPECT_EQ(*host.userAgentLockToken(), 1);

    // The web view is the first subview, fills the host view's bounds, and takes its colour from
    // BackgroundColor #F00.
    auto webView = host.webView();
    ASSERT_TRUE(webView);
    ASSERT_FALSE(host.view()->subviews().empty());
    EXPECT_EQ(host.view()->subviews().front(), webView);
    EXPECT_EQ(webView->frame(), host.view()->bounds());
    EXPECT_EQ(webView->autoresizingMask(), 18u);
    EXPECT_EQ(webView->backgroundColor(), plat::Color::fromBytes(255, 0, 0));
}

TEST_F(HLNViewControllerTest, LocalBackupAddsTheStoragePluginToTheStartUpList)
{
    // No preference means cloud backup and no Storage plugin; "local" with LocalStorage mapped
    // starts Storage after the onload features; "local" without the mapping starts nothing extra.
    struct Case {
        const char* backupType;  // nullptr: no preference
        bool mapped;
        bool started;
    } cases[] = {
        {nullptr, true, false},
        {"local", true, true},
        {"local", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.backupType ? c.backupType : "(none)") + (c.mapped ? " mapped" : ""));
        // Each case needs a fresh host and an empty trace, since start-up happens once per host.
        m_host.reset();
        m_trace->clear();
        writeConfig((c.backupType ? preference("BackupWebStorage", c.backupType) : "")
                    + (c.mapped ? feature("LocalStorage", "Storage", false) : "") + feature("First", "First", true));
        auto& host = loadedHost();
        EXPECT_EQ(host.settings().value("backupwebstorage", ""), c.backupType ? c.backupType : "cloud");
        // The storage-backup default is true only for the cloud case, i.e. when no preference is
        // given.
        EXPECT_EQ(storeWebDataAtFirstLoad(), plat::Value(!c.backupType));
        Trace expected{"initialize HLNUIWebViewEngine", "initialize First"};
        if (c.started)
            expected.push_back("initialize Storage");
        expected.push_back("load " + wwwUrl("index.html") + " ua=" + kEngineUserAgent);
        EXPECT_EQ(*m_trace, expected);
        // Releasing the lock lets the next case's host get a token at once and load its start
        // page.
        HLNUserAgentUtil::releaseLock(host.userAgentLockToken());
    }
}

TEST_F(HLNViewControllerTest, TheEngineFallsBackToTheDefaultAndKeepsTheWantedName)
{
    // A name with no factory, a factory returning nullptr, and an engine refusing the request all
    // fall back to the default; only "Good" is used as asked.
    struct Case {
        const char* wanted;
        const char* used;
    } cases[] = {
        {"Missing", "HLNUIWebViewEngine"},
        {"Unavailable", "HLNUIWebViewEngine"},
        {"Refusing", "HLNUIWebViewEngine"},
        {"Good", "Good"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        m_host.reset();
        m_trace->clear();
        writeConfig(preference("HollinWebViewEngine", c.wanted));
        auto& host = loadedHost();
        auto used = std::dynamic_pointer_cast<HLNPlugin>(host.webViewEngine());
        ASSERT_TRUE(used);
        EXPECT_EQ(used->className(), c.used);
        ASSERT_EQ(host.pluginObjects().size(), 1u);
        // The plugin list keeps the configured name even when another engine stands behind it.
        EXPECT_EQ(host.pluginObjects()[0].first, c.wanted);
        EXPECT_EQ(host.pluginObjects()[0].second, used);
        // Only the engine in use was initialised (a refusing one never is).
        EXPECT_EQ(m_trace->front(), std::string("initialize ") + c.used);
        EXPECT_EQ(host.view()->subviews().front(), host.webView());
        EXPECT_EQ(host.webView(), std::dynamic_pointer_cast<FakeEngine>(used)->engineWebView());
        // No BackgroundColor preference, so the host sets no colour on the web view.
        EXPECT_EQ(host.webView()->backgroundColor(), std::nullopt);
        HLNUserAgentUtil::releaseLock(host.userAgentLockToken());
    }

    // Neither engine exists: no web view, a log line, and nothing to crash on later.
    m_host.reset();
    // Both the wanted and the default engine name have no factory, so nothing can be created.
    writeConfig(preference("HollinWebViewEngine", "Missing") + preference("HollinDefaultWebViewEngine", "Gone"));
    plat::LogCapture log;
    auto& host = loadedHost();
    EXPECT_FALSE(host.webView());
    EXPECT_TRUE(log.contains("ERROR: No web view engine could be created (wanted 'Missing', default 'Gone')."));
    plat::Application::shared()->simulateEnterBackground();
}

TEST_F(HLNViewControllerTest, StartAndErrorPages)
{
    const std::string missing = "ERROR: Start Page at 'www/missing.html?a=1&b=2' was not found.";
    const std::string missingEncoded =
        "ERROR%3A%20Start%20Page%20at%20%27www%2Fmissing.html%3Fa%3D1%26b%3D2%27%20was%20not%20found.";
    // Cases: query and fragment survive after the file path; "%20" finds "my page.html"; an
    // absolute URL is loaded as given; a missing page with an ErrorUrl loads the error page with
    // the message in an "error" query item and a 60-second timeout; a missing error page, or a
    // start page with markup, yields inline HTML with the message escaped.
    struct Case {
        std::string startPage;
        std::string errorUrl;  // "" : no preference
        std::string loadedUrl;  // "" : the HTML page below
        double timeout;
        std::string html;
    } cases[] = {
        {"index.html?x=1#y", "", wwwUrl("index.html") + "?x=1#y", 20, ""},
        {"my%20page.html", "", wwwUrl("my page.html"), 20, ""},
        {"https://example.org/app?x=1", "", "https://example.org/app?x=1", 20, ""},
        {"missing.html?a=1&b=2", "error.html", wwwUrl("error.html") + "?error=" + missingEncoded, 60, ""},
        {"missing.html?a=1&b=2", "https://errors.example/page", "https://errors.example/page?error=" + missingEncoded,
         60, ""},
        {"missing.html?a=1&b=2", "gone.html", "", 0,
         "<html><body> ERROR: Start Page at &#39;www/missing.html?a=1&amp;b=2&#39; was not found. </body></html>"},
        {"<b>x</b>.html", "", "", 0,
         "<html><body> ERROR: Start Page at &#39;www/&lt;b&gt;x&lt;/b&gt;.html&#39; was not found. </body></html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startPage + " / " + c.errorUrl);
        m_host.reset();
        writeConfig(c.errorUrl.empty() ? "" : preference("ErrorUrl", c.errorUrl));
        // Set before the view loads so it replaces the configured start page.
        host().setStartPage(c.startPage);
        plat::LogCapture log;
        loadedHost();
        // A case produces either one request or one inline HTML page, never both.
        if (c.html.empty()) {
            ASSERT_EQ(engine().requests.size(), 1u);
            EXPECT_EQ(engine().requests[0].url().absoluteString(), c.loadedUrl);
            EXPECT_EQ(engine().requests[0].timeoutInterval(), c.timeout);
            EXPECT_TRUE(engine().loadedHTML.empty());
        } else {
            EXPECT_TRUE(engine().requests.empty());
            EXPECT_EQ(engine().loadedHTML, std::vector<std::string>{c.html});
        }
        if (c.startPage.starts_with("missing")) {
            EXPECT_TRUE(log.contains(missing));
            // Inline HTML cases have no request and no query to decode.
            if (!c.html.empty())
                continue;
            // The log shows the error page without its query, as every logged URL.
            EXPECT_TRUE(log.contains(plat::urlForLog(c.loadedUrl)));
            EXPECT_FALSE(log.contains("?error="));
            // The whole message comes back from the query item, "&" and "=" included.
            const auto& query = engine().requests[0].url().query();
            ASSERT_TRUE(query);
            EXPECT_EQ(plat::Url::percentDecode(query->substr(std::string("error=").size())), missing);
        }
        HLNUserAgentUtil::releaseLock(host().userAgentLockToken());
    }
}

TEST_F(HLNViewControllerTest, ColourStrings)
{
    // Accepts #RGB, #RRGGBB and #AARRGGBB and the same digits after 0x or 0X, alpha first;
    // "#80FF0000" gives alpha 0x80 = 128 and red 255. Names, other lengths, non-hex digits, a bare
    // prefix, a wrong prefix and trailing space all give no colour.
    struct Case {
        const char* text;
        std::optional<plat::Color> color;
    } cases[] = {
        {"#F00", plat::Color::fromBytes(255, 0, 0)},
        {"#abc", plat::Color::fromBytes(0xAA, 0xBB, 0xCC)},
        {"#12AB34", plat::Color::fromBytes(0x12, 0xAB, 0x34)},
        {"#80FF0000", plat::Color::fromBytes(255, 0, 0, 128)},
        {"0xFF0000", plat::Color::fromBytes(255, 0, 0)},
        {"0XFF0000", plat::Color::fromBytes(255, 0, 0)},
        {"0X80ff0000", plat::Color::fromBytes(255, 0, 0, 128)},
        {"red", std::nullopt},
        {"#12345", std::nullopt},
        {"#1234", std::nullopt},
        {"", std::nullopt},
        {"#GG0000", std::nullopt},
        {"0x", std::nullopt},
        {"x0FF0000", std::nullopt},
        {"#FF0000 ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HLNViewController::colorFromColorString(c.text), c.color) << '"' << c.text << '"';
}

TEST_F(HLNViewControllerTest, LifeCycleEventsReachThePage)
{
    auto& host = loadedHost();
    auto app = plat::Application::shared();
    auto pasteboard = plat::Pasteboard::general();
    pasteboard->setString("copied");
    // Resign and background scripts are sent at once; foreground and active are queued on the main
    // queue, and foreground also bumps the pasteboard change count while leaving its string as it
    // was.
    struct Case {
        void (plat::Application::*simulate)();
        const char* script;
        bool immediate;
        bool resetsPasteboard;
    } cases[] = {
        {&plat::Application::simulateResignActive, "hollin.fireDocumentEvent('resign');", true, false},
        {&plat::Application::simulateEnterBackground, "hollin.fireDocumentEvent('pause', null, true);", true, false},
        {&plat::Application::simulateEnterForeground, "hollin.fireDocumentEvent('resume');", false, true},
        {&plat::Application::simulateBecomeActive, "hollin.fireDocumentEvent('active');", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Drains earlier queued work so the counts taken next start from a quiet state.
        plat::mainQueue().runUntilIdle();
        const auto scripts = engine().scripts().size();
        const auto changes = pasteboard->changeCount();
        ((*app).*c.simulate)();
        EXPECT_EQ(engine().scripts().size(), scripts + (c.immediate ? 1 : 0));
        EXPECT_EQ(pasteboard->changeCount(), changes + (c.resetsPasteboard ? 1 : 0));
        EXPECT_EQ(pasteboard->string(), "copied");
        // One pass delivers a queued script; immediate ones were already sent, so either way the
        // total has grown by exactly one.
        plat::mainQueue().runOnePass();
        ASSERT_EQ(engine().scripts().size(), scripts + 1);
        EXPECT_EQ(engine().scripts().back(), wrapped(c.script));
    }
    // Nothing on the pasteboard: nothing is written.
    plat::Pasteboard::setGeneral(nullptr);
    app->simulateEnterForeground();
    EXPECT_EQ(plat::Pasteboard::general()->changeCount(), 0u);
    (void)host;
}

// Puts a file into `folder` that this process cannot delete; false when the system does not let us.
bool makeUndeletable(const std::string& folder)
{
    // The file is written before the folder is locked down.
    std::ofstream(folder + "/pinned") << "pinned";
    // Without root, a read-and-execute-only folder stops entries inside it from being deleted.
    if (::geteuid() != 0)
        return ::chmod(folder.c_str(), 0500) == 0;
    // Root ignores permission bits, so the immutable inode flag is set on the file instead; the
    // ioctls fail on filesystems without it, and the result is then false.
    int fd = ::open((folder + "/pinned").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Undoes both kinds of lock whichever was used, ignoring failures, so the temporary folder can be
// removed afterwards.
void makeDeletable(const std::string& folder)
{
    ::chmod(folder.c_str(), 0700);
    int fd = ::open((folder + "/pinned").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
}

TEST_F(HLNViewControllerTest, TerminationEmptiesOnlyThePrivateTemporaryFolder)
{
    auto dirs = plat::AppDirs::create("org.hollin.test", hln::test::makeTempDir());
    ASSERT_TRUE(dirs);
    plat::AppDirs::setCurrent(dirs);
    const std::string tmp = dirs->temporaryDirectory();
    const std::string outside = hln::test::makeTempDir();
    std::ofstream(outside + "/kept.txt") << "kept";
    fs::create_directories(tmp + "/nested/deeper");
    std::ofstream(tmp + "/nested/deeper/file.txt") << "x";
    std::ofstream(tmp + "/top.txt") << "x";
    // A link to a folder outside: clearing the temporary folder must remove the link but leave the
    // linked folder's file alone.
    fs::create_directory_symlink(outside, tmp + "/link");
    fs::create_directory(tmp + "/locked");
    const bool locked = makeUndeletable(tmp + "/locked");
    // The unlock runs in a destructor so the folder becomes deletable again even when an assertion
    // ends the test early.
    struct Unlock {
        std::string folder;
        ~Unlock() { makeDeletable(folder); }
    } unlock{tmp + "/locked"};

    loadedHost();
    plat::LogCapture log;
    plat::Application::shared()->simulateWillTerminate();

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tmp))
        left.push_back(entry.path().filename().string());
    // Only the locked folder may remain, and only if locking it worked; its failed deletion is
    // logged once with the path.
    EXPECT_EQ(left, locked ? std::vector<std::string>{"locked"} : std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(outside + "/kept.txt"));
    EXPECT_EQ(log.count("Failed to delete: "), locked ? 1u : 0u);
    if (locked) {
        EXPECT_TRUE(log.contains("Failed to delete: " + tmp + "/locked (error: "));
    }
}

TEST_F(HLNViewControllerTest, TheUserAgentIsComposedOnce)
{
    // A base user agent replaces the engine default and also wins over OverrideUserAgent;
    // AppendUserAgent is added after a space ("Base" + "B" gives "Base B").
    struct Case {
        std::optional<std::string> base;
        std::optional<std::string> override;
        std::optional<std::string> append;
        std::string expected;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, kEngineUserAgent},
        {std::nullopt, std::nullopt, "B", std::string(kEngineUserAgent) + " B"},
        {std::nullopt, "A", std::nullopt, "A"},
        {std::nullopt, "A", "B", "A B"},
        {"Base", "A", "B", "Base B"},
        {"Base", std::nullopt, std::nullopt, "Base"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        m_host.reset();
        writeConfig((c.override ? preference("OverrideUserAgent", *c.override) : "")
                    + (c.append ? preference("AppendUserAgent", *c.append) : ""));
        // Must be set before the view loads, because the user agent is composed then.
        host().setBaseUserAgent(c.base);
        auto& host = loadedHost();
        EXPECT_EQ(host.userAgent(), c.expected);
        EXPECT_EQ(host.commandDelegate()->userAgent(), c.expected);
        EXPECT_EQ(plat::UserDefaults::standard().string("UserAgent"), c.expected);
        // A later base change leaves the composed value as it was.
        host.setBaseUserAgent("Later");
        EXPECT_EQ(host.userAgent(), c.expected);
        HLNUserAgentUtil::releaseLock(host.userAgentLockToken());
    }
}

TEST_F(HLNViewControllerTest, TheStartPageWaitsForTheUserAgentLock)
{
    std::int64_t browserToken = 0;
    // Another party takes the lock first and gets token 1, so the host must wait.
    HLNUserAgentUtil::acquireLock([&](std::int64_t token) { browserToken = token; });
    ASSERT_EQ(browserToken, 1);

    auto& host = loadedHost();
    // While waiting the host has token 0 and no start page has been requested.
    EXPECT_TRUE(engine().requests.empty());
    EXPECT_EQ(*host.userAgentLockToken(), 0);

    plat::LogCapture log;
    // Releasing token 1 hands token 2 to the waiting host, which then loads its start page.
    HLNUserAgentUtil::releaseLock(&browserToken);
    EXPECT_TRUE(log.contains("Gave lock 2"));
    ASSERT_EQ(engine().requests.size(), 1u);
    EXPECT_EQ(engine().requests[0].url().absoluteString(), wwwUrl("index.html"));
    EXPECT_EQ(*host.userAgentLockToken(), 2);

    // The engine releases the host's lock when the page has loaded.
    HLNUserAgentUtil::releaseLock(host.userAgentLockToken());
    EXPECT_EQ(*host.userAgentLockToken(), 0);
    std::int64_t next = 0;
    // Tokens keep increasing, so the next acquirer gets 3.
    HLNUserAgentUtil::acquireLock([&](std::int64_t token) { next = token; });
    EXPECT_EQ(next, 3);
    HLNUserAgentUtil::releaseLock(&next);
}

TEST_F(HLNViewControllerTest, AHostGoneWhileWaitingPassesTheLockOn)
{
    std::int64_t browserToken = 0;
    HLNUserAgentUtil::acquireLock([&](std::int64_t token) { browserToken = token; });
    loadedHost();
    // The host is destroyed while still waiting for the lock.
    m_host.reset();
    HLNUserAgentUtil::releaseLock(&browserToken);
    std::int64_t next = 0;
    HLNUserAgentUtil::acquireLock([&](std::int64_t token) { next = token; });
    EXPECT_EQ(next, 3);  // granted at once: token 2 went to the host and came straight back
    HLNUserAgentUtil::releaseLock(&next);
}

TEST_F(HLNViewControllerTest, UnloadAndTeardownReleaseTheLockAndDisposeThePlugins)
{
    writeConfig(feature("Echo", "Echo", true));
    auto& host = loadedHost();
    ASSERT_EQ(*host.userAgentLockToken(), 1);
    // Unloading the view releases the host's token, so the next acquirer is granted token 2 at
    // once.
    host.viewDidUnload();
    EXPECT_EQ(*host.userAgentLockToken(), 0);

    std::int64_t token = 0;
    HLNUserAgentUtil::acquireLock([&](std::int64_t granted) { token = granted; });
    EXPECT_EQ(token, 2);
    HLNUserAgentUtil::releaseLock(&token);

    auto echo = std::dynamic_pointer_cast<EchoPlugin>(host.getCommandInstance("Echo"));
    ASSERT_TRUE(echo);
    std::weak_ptr<HLNCommandDelegate> delegate = host.commandDelegate();
    // Destroying the host clears the plugin's back-references and frees the command delegate.
    m_host.reset();
    EXPECT_FALSE(echo->viewController());
    EXPECT_FALSE(echo->commandDelegate());
    EXPECT_TRUE(delegate.expired());
    // Nobody listens any more.
    plat::Application::shared()->simulateWillTerminate();
}

TEST_F(HLNViewControllerTest, InitialisationLogLines)
{
    struct Case {
        std::string info;
        std::string systemVersion;
        const char* multitasking;
        bool critical;
    } cases[] = {
        {"", "12.0", "Multi-tasking -> Device: YES, App: YES", false},
        {"<key>UIApplicationExitsOnSuspend</key><true/>", "12.0", "Multi-tasking -> Device: YES, App: NO", false},
        {"<key>UIApplicationExitsOnSuspend</key><integer>0</integer>", "7.1.2",
         "Multi-tasking -> Device: YES, App: YES", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        m_host.reset();
        writeInfo(c.info);
        plat::Device::current().setPlatformVersion(c.systemVersion);
        plat::LogCapture log;
        // Creating the host alone writes the start-up log lines.
        host();
        EXPECT_EQ(log.lines().at(0), "Ostrel Hollin native platform version 4.5.3 is starting.");
        // UIApplicationExitsOnSuspend true makes the app line NO; integer 0 counts as false.
        EXPECT_EQ(log.lines().at(1), c.multitasking);
        // The CRITICAL line appears only for the old platform version.
        EXPECT_EQ(log.lines().size(), c.critical ? 3u : 2u);
        if (c.critical) {
            EXPECT_EQ(log.lines().at(2), "CRITICAL: For Hollin 4.0.0 and above, you will need to upgrade to at least "
                                         "iOS 8.0 or greater. Your current version of iOS is 7.1.2.");
        }
    }
}

TEST_F(HLNViewControllerTest, OrientationAnswers)
{
    using O = plat::InterfaceOrientation;
    // No key gives Portrait only; unknown strings are ignored with the same Portrait fallback; the
    // full list keeps its order and gives mask 30, the only case where LandscapeLeft is allowed.
    struct Case {
        std::string info;
        std::vector<O> orientations;
        plat::InterfaceOrientationMask mask;
    } cases[] = {
        {"", {O::Portrait}, 2},
        {"<key>UISupportedInterfaceOrientations</key><array><string>Sideways</string></array>", {O::Portrait}, 2},
        {"<key>UISupportedInterfaceOrientations</key><array><string>UIInterfaceOrientationLandscapeLeft</string>"
         "<string>UIInterfaceOrientationPortraitUpsideDown</string><string>UIInterfaceOrientationPortrait</string>"
         "<string>UIInterfaceOrientationLandscapeRight</string></array>",
         {O::LandscapeLeft, O::PortraitUpsideDown, O::Portrait, O::LandscapeRight}, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        m_host.reset();
        writeInfo(c.info);
        EXPECT_EQ(host().supportedOrientations(), c.orientations);
        EXPECT_EQ(host().supportedInterfaceOrientations(), c.mask);
        EXPECT_EQ(host().shouldAutorotateToInterfaceOrientation(O::LandscapeLeft), c.mask == 30);
        EXPECT_TRUE(host().supportsOrientation(O::Portrait));
    }

    // The orientation plugin narrows the list.
    host().setSupportedOrientations({O::LandscapeRight});
    EXPECT_EQ(host().supportedInterfaceOrientations(), 8u);
    EXPECT_FALSE(host().supportsOrientation(O::Portrait));
    EXPECT_TRUE(host().shouldAutorotateToInterfaceOrientation(O::LandscapeRight));

    // The splash screen switches autorotation off and back to the host's own answer.
    EXPECT_TRUE(host().shouldAutorotate());
    // Switching autorotation off leaves the default answer untouched, so it can be restored from
    // shouldAutorotateDefaultValue.
    host().setEnabledAutorotation(false);
    EXPECT_FALSE(host().shouldAutorotate());
    EXPECT_TRUE(host().shouldAutorotateDefaultValue());
    host().setEnabledAutorotation(host().shouldAutorotateDefaultValue());
    EXPECT_TRUE(host().shouldAutorotate());
}

TEST_F(HLNViewControllerTest, ViewNotificationsAndStatusBarAnswersOnScreen)
{
    std::vector<std::string> posted;
    std::vector<plat::ObserverToken> tokens;
    for (const char* name : {HLNViewWillAppearNotification, HLNViewDidAppearNotification,
                             HLNViewWillDisappearNotification, HLNViewDidDisappearNotification,
                             HLNViewWillLayoutSubviewsNotification, HLNViewDidLayoutSubviewsNotification}) {
        tokens.push_back(plat::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [&posted](const plat::Notification& n) { posted.push_back(n.name); }));
    }
    std::optional<plat::Size> transition;
    tokens.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        HLNViewWillTransitionToSizeNotification, nullptr,
        [&](const plat::Notification& n) { transition = std::any_cast<plat::Size>(n.object); }));

    // Status bar wishes set before the view appears are applied to the application once it does.
    host().setSb_hideStatusBar(true);
    host().setSb_statusBarStyle(plat::StatusBarStyle::LightContent);
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 390, 844));
    window->setRootViewController(m_host);
    // Showing the window loads the view at once, but the appearance notifications come only after
    // a main-queue pass.
    window->makeKeyAndVisible();
    EXPECT_TRUE(host().isViewLoaded());
    EXPECT_TRUE(posted.empty());

    plat::mainQueue().runOnePass();
    EXPECT_EQ(posted, (std::vector<std::string>{HLNViewWillAppearNotification, HLNViewWillLayoutSubviewsNotification,
                                                HLNViewDidLayoutSubviewsNotification, HLNViewDidAppearNotification}));
    auto app = plat::Application::shared();
    EXPECT_TRUE(app->isStatusBarHidden());
    EXPECT_EQ(app->statusBarStyle(), plat::StatusBarStyle::LightContent);

    // The size-transition notification carries the new size at once; the web view's frame follows
    // after a main-queue pass.
    window->resize({844, 390});
    EXPECT_EQ(transition, (plat::Size{844, 390}));
    plat::mainQueue().runOnePass();
    EXPECT_EQ(host().webView()->frame(), plat::Rect(0, 0, 844, 390));

    posted.clear();
    // Removing the host from the window posts the disappear pair in order.
    window->setRootViewController(nullptr);
    EXPECT_EQ(posted, (std::vector<std::string>{HLNViewWillDisappearNotification, HLNViewDidDisappearNotification}));
}

TEST_F(HLNViewControllerTest, MemoryWarningsWaitForPendingOperations)
{
    writeConfig(feature("Echo", "Echo", true));
    auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 390, 844));
    // Created first so m_host is set before the window takes it as root.
    host();
    window->setRootViewController(m_host);
    window->makeKeyAndVisible();
    auto echo = host().getCommandInstance("Echo");
    ASSERT_TRUE(echo);
    auto app = plat::Application::shared();

    // While a plugin has a pending operation the purge is put off: the count stays 0 and the delay
    // is logged.
    echo->setHasPendingOperation(true);
    plat::LogCapture log;
    app->simulateMemoryWarning();
    EXPECT_EQ(host().memoryWarningCount(), 0u);
    EXPECT_TRUE(log.contains("Plugin 'Echo' has a pending operation, memory purge is delayed for didReceiveMemoryWarning."));

    echo->setHasPendingOperation(false);
    app->simulateMemoryWarning();
    EXPECT_EQ(host().memoryWarningCount(), 1u);
}

TEST_F(HLNViewControllerTest, ResourceLookupsGoThroughTheWebContentFolder)
{
    // The query on ErrorUrl is dropped from the stored error URL.
    writeConfig(preference("ErrorUrl", "error.html?ignored=1"));
    writeInfo("<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>hollinapp</string>"
              "</array></dict></array>");
    auto& host = loadedHost();
    ASSERT_TRUE(host.errorURL());
    EXPECT_EQ(host.errorURL()->absoluteString(), wwwUrl("error.html"));
    EXPECT_EQ(host.appURLScheme(), "hollinapp");
    EXPECT_EQ(host.commandDelegate()->pathForResource("index.html"), fs::canonical(m_bundle).string() + "/www/index.html");

    m_host.reset();
    writeInfo("<key>CFBundleURLTypes</key><array><dict/></array>");
    // this-> is needed because the local reference named host hides the fixture method; a URL type
    // without schemes gives no scheme.
    EXPECT_EQ(this->host().appURLScheme(), std::nullopt);
}

}  // namespace

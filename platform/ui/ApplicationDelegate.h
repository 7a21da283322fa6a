#pragma once
// What the application tells its delegate: launch, URLs handed over by other programs,
// life-cycle changes and memory warnings; and what it asks it (the orientations of a
// window). Every hook has a default; subclasses override what they handle.
//
// Launch interceptors stand where a later component needs to wrap the launch handler:
// launch() runs the interceptors outermost first (the last one added is the outermost);
// each gets a `next` handler that runs the rest of the chain and, at its end,
// didFinishLaunchingWithOptions(). An interceptor decides when to call `next` and what
// to return. Interceptors are added before launch (in main()), never by static
// registration.
//
// Ownership: the Application owns its delegate for the life of the process. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Url.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Orientation.h"

namespace plat {

class Application;
class Window;

class ApplicationDelegate {
public:
    using LaunchHandler = std::function<bool()>;
    using LaunchInterceptor = std::function<bool(Application&, const Value& launchOptions, const LaunchHandler& next)>;

    virtual ~ApplicationDelegate();

    // The delegate's own launch handler; the default does nothing and answers true.
    virtual bool didFinishLaunchingWithOptions(Application& application, const Value& launchOptions);
    // A URL handed to the application (none when what was handed over is not a URL);
    // `annotation` is null when absent. The default handles nothing and answers false.
    virtual bool openURL(Application& application, const std::optional<Url>& url,
                         const std::optional<std::string>& sourceApplication, const Value& annotation);
    // The orientations the window may take; none means "not answered" (all are allowed).
    virtual std::optional<InterfaceOrientationMask> supportedInterfaceOrientationsForWindow(Application& application,
                                                                                         const Window& window);
    virtual void applicationDidReceiveMemoryWarning(Application& /*application*/) {}
    virtual void applicationWillResignActive(Application& /*application*/) {}
    virtual void applicationDidEnterBackground(Application& /*application*/) {}
    virtual void applicationWillEnterForeground(Application& /*application*/) {}
    virtual void applicationDidBecomeActive(Application& /*application*/) {}
    virtual void applicationWillTerminate(Application& /*application*/) {}

    void addLaunchInterceptor(LaunchInterceptor interceptor);
    // Runs the launch chain and returns the outermost handler's answer.
    bool launch(Application& application, const Value& launchOptions);

private:
    std::vector<LaunchInterceptor> m_launchInterceptors;
};

}  // namespace plat

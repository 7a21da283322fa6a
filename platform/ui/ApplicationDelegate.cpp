/*
 * Gives the default delegate answers and builds the launch chain: launch() wraps
 * didFinishLaunchingWithOptions in one nested function per interceptor and calls it once.
 */
#include "platform/ui/ApplicationDelegate.h"

namespace plat {

ApplicationDelegate::~ApplicationDelegate() = default;

bool ApplicationDelegate::didFinishLaunchingWithOptions(Application&, const Value&) { return true; }

bool ApplicationDelegate::openURL(Application&, const std::optional<Url>&, const std::optional<std::string>&,
                                  const Value&)
{
    return false;
}

std::optional<InterfaceOrientationMask> ApplicationDelegate::supportedInterfaceOrientationsForWindow(Application&,
                                                                                                     const Window&)
{
    return std::nullopt;
}

void ApplicationDelegate::addLaunchInterceptor(LaunchInterceptor interceptor)
{
    // Empty functions are dropped so that the chain never calls an empty std::function, which
    // would throw std::bad_function_call.
    if (interceptor)
        m_launchInterceptors.push_back(std::move(interceptor));
}

bool ApplicationDelegate::launch(Application& application, const Value& launchOptions)
{
    // Each handler wraps the chain built so far: the first interceptor added sits right
    // around the delegate's own handler, the last one added runs first.
    LaunchHandler chain = [this, &application, &launchOptions] {
        return didFinishLaunchingWithOptions(application, launchOptions);
    };
    // The list is copied, so an interceptor added while the chain is being built or run does not
    // change this launch.
    const auto interceptors = m_launchInterceptors;
    for (const auto& interceptor : interceptors) {
        // The application and options are captured by reference, which holds because chain() runs
        // before launch() returns.
        chain = [interceptor, inner = std::move(chain), &application, &launchOptions] {
            return interceptor(application, launchOptions, inner);
        };
    }
    return chain();
}

}  // namespace plat

#pragma once
// The web engine's own user agent: the text a fresh web view of the engine reports before
// the application changes anything. It never reflects the "UserAgent" registered in the
// user defaults, so it is the one safe source for "the original user agent".
//
// Process-wide: one current provider, replaced at start-up by the real backend and in tests
// by a FakeDefaultUserAgent. Until a backend installs its own, a FakeDefaultUserAgent answers.
// The WebKitGTK backend reads the text from fresh WebKit settings, synchronously, with no
// web view or display needed. Reads happen on the main thread; current()/setCurrent() are
// thread-safe.
#include <memory>
#include <string>

namespace plat {

class DefaultUserAgent {
public:
    virtual ~DefaultUserAgent() = default;
    virtual std::string builtInUserAgent() = 0;

    static std::shared_ptr<DefaultUserAgent> current();
    static void setCurrent(std::shared_ptr<DefaultUserAgent> provider);
};

}  // namespace plat

#pragma once
// The cookies of the shared web session (see WebSession): listed and deleted one by one.
// An in-memory model until a backend attaches (WebViewFactoryGtk attaches the WebKit
// session's cookie manager when it builds the session); tests put cookies into the model
// with setCookie(). Answers come on the main queue, on a later pass. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct HttpCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path = "/";
    bool sessionOnly = true;  // no expiry: it ends with the session
    bool httpOnly = false;
    bool secure = false;

    bool operator==(const HttpCookie&) const = default;
};

class CookieStore {
public:
    using CookiesCompletion = std::function<void(std::vector<HttpCookie>)>;

    class Backend {
    public:
        virtual ~Backend() = default;
        // Both answer on the main thread, later.
        virtual void getAllCookies(CookiesCompletion completion) = 0;
        virtual void deleteCookie(const HttpCookie& cookie, std::function<void()> completion) = 0;
    };

    static CookieStore& shared();

    void getAllCookies(CookiesCompletion completion);
    // Deletes the cookie of the same name, domain and path.
    void deleteCookie(const HttpCookie& cookie, std::function<void()> completion = {});

    // The model's: replaces a cookie of the same name, domain and path.
    void setCookie(HttpCookie cookie);

    void setBackend(std::shared_ptr<Backend> backend) { m_backend = std::move(backend); }
    const std::shared_ptr<Backend>& backend() const { return m_backend; }
    // Empties the model and detaches the backend (tests).
    void reset();

private:
    std::vector<HttpCookie> m_cookies;
    std::shared_ptr<Backend> m_backend;
};

}  // namespace plat

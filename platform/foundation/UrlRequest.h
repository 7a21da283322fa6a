#pragma once
// A request to load a URL: the URL and that of the main document it loads for, how the
// cache may answer, a timeout, the HTTP method, header fields (names compared without
// regard to case, the first spelling kept) and a body. Setters refuse (return false,
// change nothing) a method that is not an HTTP token and header names or values that
// could split the header block. A value type; not synchronised.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Url.h"
#include "platform/foundation/Value.h"

namespace plat {

class UrlRequest {
public:
    enum class CachePolicy {
        UseProtocolCachePolicy,
        ReloadIgnoringLocalCacheData,
        ReturnCacheDataElseLoad,
        ReturnCacheDataDontLoad,
    };
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    static constexpr double kDefaultTimeoutInterval = 60;

    explicit UrlRequest(Url url, CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy,
                        double timeoutInterval = kDefaultTimeoutInterval);

    const Url& url() const { return m_url; }
    void setUrl(Url url) { m_url = std::move(url); }

    // The URL of the top-level document the load belongs to. Unless set it is the request's
    // own URL: a top-level load, or an engine that cannot tell frames apart.
    const Url& mainDocumentURL() const { return m_mainDocumentURL ? *m_mainDocumentURL : m_url; }
    void setMainDocumentURL(std::optional<Url> url) { m_mainDocumentURL = std::move(url); }

    // For a navigation: a person's gesture in the top-level frame started it (see
    // plat::NavigationAction). False unless set.
    bool userGestureInMainFrame() const { return m_userGestureInMainFrame; }
    void setUserGestureInMainFrame(bool gesture) { m_userGestureInMainFrame = gesture; }
    // A navigation that is the top-level page's own: one a person started there, or the
    // load of the top-level document itself (the URL is its main document's). What may
    // leave the application for another program without asking the page.
    bool isMainDocumentNavigation() const
    {
        return m_userGestureInMainFrame || m_url.absoluteString() == mainDocumentURL().absoluteString();
    }

    CachePolicy cachePolicy() const { return m_cachePolicy; }
    void setCachePolicy(CachePolicy policy) { m_cachePolicy = policy; }

    double timeoutInterval() const { return m_timeoutInterval; }  // seconds
    void setTimeoutInterval(double seconds) { m_timeoutInterval = seconds; }

    const std::string& httpMethod() const { return m_method; }
    bool setHttpMethod(std::string method);

    std::optional<std::string> valueForHttpHeaderField(const std::string& name) const;
    // Replaces the field of that name (any case); an empty value is kept as a field.
    bool setValueForHttpHeaderField(const std::string& name, std::string value);
    // Adds a further value to the field of that name: appended to the one there after a
    // ",", so the field stays one line; a new field when there is none.
    bool addValueForHttpHeaderField(const std::string& name, std::string value);
    void removeHttpHeaderField(const std::string& name);
    const HeaderFields& allHttpHeaderFields() const { return m_headers; }

    const Bytes& httpBody() const { return m_body; }
    void setHttpBody(Bytes body) { m_body = std::move(body); }

private:
    std::size_t indexOfHeader(const std::string& name) const;  // size() when absent
    Url m_url;
    std::optional<Url> m_mainDocumentURL;
    bool m_userGestureInMainFrame = false;
    CachePolicy m_cachePolicy;
    double m_timeoutInterval;
    std::string m_method = "GET";
    HeaderFields m_headers;
    Bytes m_body;
};

}  // namespace plat

/*
 * Runs expat over a string or a file and passes start and end tags to an XmlSaxDelegate. Each
 * parse creates one ExpatSession, whose static callbacks find it through expat's user data. A
 * delegate exception is caught there, stops the parser and is rethrown from feed() after XML_Parse
 * returns. After startDocument, the delegate gets elements, then endDocument on success or
 * parseError on a parse or read failure.
 */
#include "platform/foundation/XmlSax.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include <expat.h>

namespace plat {

namespace {

// One parse: owns the expat parser and carries a delegate's exception across expat's
// C frames (nothing may unwind through them), rethrowing it once expat has returned.
class ExpatSession {
public:
    explicit ExpatSession(XmlSaxDelegate& delegate)
        : m_delegate(delegate)
        , m_parser(XML_ParserCreate(nullptr), XML_ParserFree)
    {
        XML_SetUserData(m_parser.get(), this);
        XML_SetElementHandler(m_parser.get(), &ExpatSession::onStart, &ExpatSession::onEnd);
    }

    // Feeds one chunk; `last` ends the document. Returns false once the parse failed.
    bool feed(const char* data, std::size_t length, bool last)
    {
        if (!m_parser)
            return false;
        bool ok = true;
        do {
            // XML_Parse takes an int length, so longer input goes in INT_MAX pieces and only the
            // last piece is final. An empty last chunk still runs once, which tells expat that the
            // document has ended.
            int chunk = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
            length -= static_cast<std::size_t>(chunk);
            bool final = last && length == 0;
            ok = XML_Parse(m_parser.get(), data, chunk, final ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
            data += chunk;
        } while (ok && length > 0);
        // A stopped parser makes XML_Parse fail. The delegate's exception is rethrown first, so it
        // is not also reported as a parse error.
        if (m_error)
            std::rethrow_exception(m_error);
        if (!ok) {
            XmlParseError error;
            error.message = XML_ErrorString(XML_GetErrorCode(m_parser.get()));
            error.line = XML_GetCurrentLineNumber(m_parser.get());
            // Expat counts columns from 0; the reported column counts from 1.
            error.column = XML_GetCurrentColumnNumber(m_parser.get()) + 1;
            // Without a parser, any later feed() returns false.
            m_parser.reset();
            m_delegate.parseError(error);
        }
        return ok;
    }

private:
    template <typename Call>
    static void guarded(void* userData, Call&& call)
    {
        auto* self = static_cast<ExpatSession*>(userData);
        // Once an exception is held, later callbacks are skipped and only the first exception is
        // kept.
        if (self->m_error)
            return;
        try {
            call(self->m_delegate);
        } catch (...) {
            self->m_error = std::current_exception();
            XML_StopParser(self->m_parser.get(), XML_FALSE);
        }
    }

    static void onStart(void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        guarded(userData, [&](XmlSaxDelegate& delegate) {
            XmlSaxDelegate::Attributes map;
            // Expat passes the attributes as a null-terminated array of name and value pairs.
            for (const XML_Char** attribute = attributes; attribute && *attribute; attribute += 2)
                map.emplace(attribute[0], attribute[1]);
            delegate.startElement(name, map);
        });
    }

    static void onEnd(void* userData, const XML_Char* name)
    {
        guarded(userData, [&](XmlSaxDelegate& delegate) { delegate.endElement(name); });
    }

    XmlSaxDelegate& m_delegate;
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> m_parser;
    std::exception_ptr m_error;
};

}  // namespace

bool XmlSaxParser::parseData(std::string_view data, XmlSaxDelegate& delegate)
{
    ExpatSession session(delegate);
    delegate.startDocument();
    if (!session.feed(data.data(), data.size(), true))
        return false;
    delegate.endDocument();
    return true;
}

bool XmlSaxParser::parseFile(const std::string& path, XmlSaxDelegate& delegate)
{
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        // Line and column 0 mark an error outside the XML. startDocument has not been called.
        delegate.parseError({"cannot open " + path + ": " + std::strerror(errno), 0, 0});
        return false;
    }
    ExpatSession session(delegate);
    delegate.startDocument();
    char buffer[64 * 1024];
    for (;;) {
        std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
        if (count < sizeof buffer && std::ferror(file.get())) {
            delegate.parseError({"cannot read " + path + ": " + std::strerror(errno), 0, 0});
            return false;
        }
        // A short read without an error means end of file, so that chunk, even an empty one, is
        // fed as final.
        bool last = count < sizeof buffer;
        if (!session.feed(buffer, count, last))
            return false;
        if (last)
            break;
    }
    delegate.endDocument();
    return true;
}

}  // namespace plat

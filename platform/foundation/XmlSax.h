#pragma once
// Event-driven XML reading (expat underneath). The parser calls its delegate for the
// start and end of the document and of each element; attributes arrive as a name →
// value map. A malformed document stops the parse with one parseError() call carrying
// expat's message and a 1-based line and column; endDocument() is then not called.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace plat {

struct XmlParseError {
    std::string message;
    std::size_t line = 0;    // 1-based
    std::size_t column = 0;  // 1-based
};

class XmlSaxDelegate {
public:
    using Attributes = std::map<std::string, std::string>;
    virtual ~XmlSaxDelegate() = default;
    virtual void startDocument() {}
    virtual void endDocument() {}
    virtual void startElement(const std::string& name, const Attributes& attributes) = 0;
    virtual void endElement(const std::string& /*name*/) {}
    virtual void parseError(const XmlParseError& /*error*/) {}
};

class XmlSaxParser {
public:
    // Both return true when the whole document was read without error. A file that cannot
    // be opened is reported through parseError() with line and column 0.
    static bool parseData(std::string_view data, XmlSaxDelegate& delegate);
    static bool parseFile(const std::string& path, XmlSaxDelegate& delegate);
};

}  // namespace plat

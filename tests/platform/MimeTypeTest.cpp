#include "platform/foundation/MimeType.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(MimeType, TableThenTheSharedDatabase)
{
    struct Case {
        const char* path;
        std::optional<std::string> type;
    } cases[] = {
        { "/a/index.HTML", "text/html" },  // the table ignores case, and gives bare types
        { "x.js", "application/javascript" },
        { "x.m4a", "audio/mp4" },
        { "x.3gp", "video/3gpp" },
        { "x.zip", "application/zip" },
        { "x.wav", "audio/wav" },
        { "a.b/c.odt", "application/vnd.oasis.opendocument.text" },  // from the database
        { "x.nosuchextension", std::nullopt },                       // the database only guesses
        { "x", std::nullopt },
        { "/dir.png/x", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::mimeTypeForPath(c.path), c.type) << c.path;
}

}  // namespace

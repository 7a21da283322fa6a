/*
 * Tests plat::Error and ErrorOr. An error carries either an errno code, with the system message
 * appended to its reason, or an enum value whose domain comes from an errorDomain overload. TRY
 * unwraps an ErrorOr or returns its error from the enclosing function. readNumber, check and twice
 * chain TRY so that the first failing step decides the error.
 */
#include "platform/foundation/Error.h"

#include <cerrno>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

// Error::fromCode needs an errorDomain overload for the enum; here both values share the domain
// 'parse'.
enum class ParseError { Truncated = 1, BadMagic };
constexpr const char* errorDomain(ParseError) { return "parse"; }

plat::ErrorOr<int> readNumber(const std::string& text)
{
    if (text.empty())
        return plat::Error::fromCode(ParseError::Truncated, "no digits");
    if (text == "x")
        return plat::Error::fromErrno(EINVAL, "cannot read x");
    // The tests only pass digits, '-1', '' and 'x', so stoi sees only numbers here.
    return std::stoi(text);
}

plat::ErrorOr<void> check(const std::string& text)
{
    // TRY works inside an expression: its value here is the parsed int.
    if (TRY(readNumber(text)) < 0)
        return plat::Error::fromCode(ParseError::BadMagic, "negative");
    return {};
}

// TRY gives the value on, or returns the error from the enclosing function.
plat::ErrorOr<std::unique_ptr<int>> twice(const std::string& text)
{
    // On success readNumber runs twice, once in check and once below. On failure check's error is
    // returned before the second call.
    TRY(check(text));
    const int number = TRY(readNumber(text));
    return std::make_unique<int>(number * 2);
}

}  // namespace

TEST(Error, CodesAreErrnoOrADomainsEnumWithAReason)
{
    const auto fromErrno = plat::Error::fromErrno(ENOENT, "cannot open /a");
    EXPECT_TRUE(fromErrno.isErrno(ENOENT));
    EXPECT_EQ(fromErrno.domain(), "errno");
    // fromErrno appends ': ' and the system message for the code to the given text.
    EXPECT_EQ(fromErrno.reason(), "cannot open /a: No such file or directory");
    EXPECT_FALSE(fromErrno.is(ParseError::Truncated));

    const auto fromEnum = plat::Error::fromCode(ParseError::Truncated, "the header ends early");
    EXPECT_TRUE(fromEnum.is(ParseError::Truncated));
    EXPECT_FALSE(fromEnum.is(ParseError::BadMagic));
    EXPECT_FALSE(fromEnum.isErrno());
    EXPECT_EQ(fromEnum.domain(), "parse");
    // withContext puts the text in front of the reason exactly as given, adding no separator.
    EXPECT_EQ(fromEnum.withContext("photo: ").reason(), "photo: the header ends early");
}

TEST(Error, TryPassesValuesOnAndReturnsTheFirstError)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
        const char* reason;
    };
    const Case cases[] = {
        {"21", true, 42, ""},
        {"", false, 0, "no digits"},
        {"x", false, 0, "cannot read x: Invalid argument"},
        {"-1", false, 0, "negative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = twice(c.text);
        ASSERT_EQ(bool(result), c.ok);
        if (c.ok)
            EXPECT_EQ(**result, c.value);
        else
            EXPECT_EQ(result.error().reason(), c.reason);
    }
    EXPECT_TRUE(twice("").error().is(ParseError::Truncated));
    EXPECT_TRUE(twice("-1").error().is(ParseError::BadMagic));
}

/*
 * Tests the pasteboard model. Each setter replaces the content of every kind and adds one to a
 * change counter. setValue accepts only the text and URL type identifiers in its table. A
 * subclass's contentDidChange hook runs after each accepted write, with the new content already
 * readable.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/Pasteboard.h"

using plat::Pasteboard;

// Content kinds exclude each other: writing strings drops the images, and writing a URL drops the
// strings, so the readers only ever see the latest write.
TEST(Pasteboard, EveryWriteReplacesTheWholeContentAndCountsAsAChange)
{
    // general() hands back one shared board, as the last line checks by comparing pointers; here
    // it is expected empty with a count of 0.
    auto board = Pasteboard::general();
    EXPECT_EQ(board->string(), std::nullopt);
    EXPECT_EQ(board->changeCount(), 0u);

    board->setImages({{0x89, 'P'}, {0xFF, 0xD8}});
    EXPECT_EQ(board->image(), (plat::Bytes{0x89, 'P'}));
    board->setStrings({"one", "two"});
    EXPECT_EQ(board->string(), "one");
    EXPECT_TRUE(board->images().empty());
    board->setURL(*plat::Url::parse("https://example.org/"));
    EXPECT_EQ(board->url(), plat::Url::parse("https://example.org/"));
    EXPECT_TRUE(board->strings().empty());
    board->setString("same");
    board->setString("same");  // writing the same text again is still a write
    EXPECT_EQ(board->urls().size(), 0u);
    // Five writes: setImages, setStrings, setURL and two setString calls, the identical repeat
    // counting like any other.
    EXPECT_EQ(board->changeCount(), 5u);
    EXPECT_EQ(Pasteboard::general(), board);
}

TEST(Pasteboard, SetValueAcceptsTextAndURLTypesOnly)
{
    struct Row {
        const char* type;
        const char* value;
        bool accepted;
        std::optional<std::string> string;
        std::optional<std::string> url;
    };
    const Row rows[] = {
        {"public.text", "v", true, "v", std::nullopt},
        {"public.plain-text", "v", true, "v", std::nullopt},
        {"public.utf8-plain-text", "v", true, "v", std::nullopt},
        {"public.url", "https://example.org/x", true, std::nullopt, "https://example.org/x"},
        {"public.url", "not a url", false, "before", std::nullopt},
        {"public.png", "v", false, "before", std::nullopt},
        {"", "v", false, "before", std::nullopt},
    };
    for (const auto& row : rows) {
        // A fresh board per row, seeded with one write, so an accepted setValue brings the count
        // to 2 while a refused one leaves it at 1 with "before" still readable.
        Pasteboard board;
        board.setString("before");
        EXPECT_EQ(board.setValue(row.value, row.type), row.accepted) << row.type;
        EXPECT_EQ(board.string(), row.string) << row.type;
        const auto url = board.url();
        // url() is optional, so it is mapped to its absoluteString to compare with the row's plain
        // text.
        EXPECT_EQ(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt, row.url) << row.type;
        EXPECT_EQ(board.changeCount(), row.accepted ? 2u : 1u) << row.type;
    }
}

TEST(Pasteboard, ABackendHearsOfEveryWriteWithTheNewContentInPlace)
{
    class Recording : public Pasteboard {
    public:
        std::vector<std::string> seen;

    protected:
        // Runs after the write, so string(), url() and changeCount() already show the new state;
        // the image write has neither string nor URL and is traced as "-".
        void contentDidChange() override
        {
            seen.push_back(string().value_or(url() ? url()->absoluteString() : "-") + " #"
                           + std::to_string(changeCount()));
        }
    };
    Recording board;
    board.setString("a");
    board.setString("a");
    EXPECT_FALSE(board.setValue("x", "public.png"));  // refused: no write
    board.setValue("https://example.org/", "public.url");
    board.setImage({1, 2});
    // Four entries for five calls: the refused png setValue adds none, and the image write appears
    // as "- #4".
    EXPECT_EQ(board.seen, (std::vector<std::string>{"a #1", "a #2", "https://example.org/ #3", "- #4"}));
}

/*
 * Checks that named colours match only their exact, case-sensitive short names, and that fromBytes
 * divides each byte by 255.
 */
#include <gtest/gtest.h>

#include "platform/ui/Color.h"

using plat::Color;

TEST(Color, NamedColoursAndBytes)
{
    EXPECT_EQ(Color::named("red"), (Color{1, 0, 0, 1}));
    EXPECT_EQ(Color::named("darkGray"), (Color{1.0 / 3, 1.0 / 3, 1.0 / 3, 1}));
    EXPECT_EQ(Color::named("clear"), (Color{0, 0, 0, 0}));
    EXPECT_EQ(Color::named("Red"), std::nullopt);
    EXPECT_EQ(Color::named("redColor"), std::nullopt);
    EXPECT_EQ(Color::named(""), std::nullopt);
    // Worked: 255 gives 1, 51 gives 0.2, and alpha 128 gives 128/255.
    EXPECT_EQ(Color::fromBytes(255, 0, 51, 128), (Color{1, 0, 0.2, 128 / 255.0}));
}

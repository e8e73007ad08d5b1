// The bounded text routines: comparison without case over fields that may
// fill their width, and joining parts into a room that may be too small.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/text.h"

namespace {

struct Comparison {
    const char* a;
    size_t aWidth;
    const char* b;
    size_t bWidth;
    bool equal;
};

TEST(TextTest, ComparesWithoutCaseWithinEachWidth)
{
    // Widths below a text's length cut it there, as for a field that RSM
    // filled to its last byte.
    const Comparison cases[] = {
        {"VOL004", SIZE_MAX, "vol004", 7, true},
        {"VOL004", SIZE_MAX, "VOL001", 7, false},
        {"az", SIZE_MAX, "AZ", 3, true},        // both ends of the letters fold
        {"@[", SIZE_MAX, "`{", 3, false},       // their neighbours do not
        {"VOL", SIZE_MAX, "VOL004", 3, true},   // b ends at its width
        {"VOL0", SIZE_MAX, "VOL004", 3, false}, // ... and a goes on
        {"VOL004", 3, "vol", SIZE_MAX, true},   // a ends at its width
        {"VOL004", 3, "vol0", SIZE_MAX, false}, // ... and b goes on
        {"VOL", SIZE_MAX, "VOLUME", SIZE_MAX, false},
        {"", SIZE_MAX, "", 0, true},
        {"X", 0, "", SIZE_MAX, true},
        {"VOLX", 3, "volY", 3, true}, // two full fields of one width: equal, whatever follows either
    };
    for (const Comparison& c : cases)
        EXPECT_EQ(rsmTextEqualNoCase(c.a, c.aWidth, c.b, c.bWidth) != 0, c.equal)
            << c.a << "/" << c.aWidth << " against " << c.b << "/" << c.bWidth;
}

TEST(TextTest, NeverReadsAFullFieldPastItsWidth)
{
    // The field sits at the end of its buffer with no NUL, so that a read
    // past it is a read past the buffer (caught by the asan run).
    char* field = new char[8];
    std::memcpy(field, "ABCDEFGH", 8);
    EXPECT_TRUE(rsmTextEqualNoCase("abcdefgh", SIZE_MAX, field, 8));
    EXPECT_FALSE(rsmTextEqualNoCase("abcdefghi", SIZE_MAX, field, 8));
    EXPECT_FALSE(rsmTextEqualNoCase("abcdefg", SIZE_MAX, field, 8));
    delete[] field;
}

struct Join {
    size_t room;
    int result;
    const char* text;
};

TEST(TextTest, JoinsPartsAndReportsACut)
{
    const char* const parts[] = {"Pools\\Main", "\\", "LIB1"};
    const Join cases[] = {
        {17, 0, "Pools\\Main\\LIB1"}, // room for the NUL and one more
        {16, 0, "Pools\\Main\\LIB1"}, // exactly the text and its NUL
        {15, -1, "Pools\\Main\\LIB"}, // one byte short
        {11, -1, "Pools\\Main"},      // the cut falls between parts
        {4, -1, "Poo"},               // ... or inside the first
        {1, -1, ""},
    };
    for (const Join& c : cases) {
        std::string room(c.room + 1, '#');
        EXPECT_EQ(rsmJoinText(room.data(), c.room, parts, 3), c.result) << c.room;
        EXPECT_STREQ(room.c_str(), c.text) << c.room;
        EXPECT_EQ(room[c.room], '#') << "written past the room of " << c.room;
    }
    char untouched = '#';
    EXPECT_EQ(rsmJoinText(&untouched, 0, parts, 3), -1);
    EXPECT_EQ(untouched, '#');
}

TEST(TextTest, FormatsOnlyWhatFitsWithItsNul)
{
    char room[8];
    EXPECT_EQ(rsmFormatText(room, sizeof room, "%s_%s", "abc", "def"), 0); // 7 and the NUL
    EXPECT_STREQ(room, "abc_def");
    EXPECT_EQ(rsmFormatText(room, sizeof room, "%s_%s", "abc", "defg"), -1); // 8: cut
    EXPECT_STREQ(room, "abc_def");
}

} // namespace

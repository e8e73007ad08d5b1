// RSM need not write every byte of a record it answers.  Against a stand-in
// that writes only what it holds, a record that the library writes back
// whole must carry nothing of the stack it lay on: what goes back is RSM's
// own record with the library's changes, byte for byte.
#include <cstring>

#include "support/fixture.h"
#include "support/painted_stack.h"
#include "support/sim_fixture.h"
#include "support/world.h"

namespace {

using rsmsim::Op;

// A record whose every byte is the paint, as the stack holds it.
NTMS_OBJECTINFORMATIONA paintedRecord(DWORD type)
{
    NTMS_OBJECTINFORMATIONA info;
    std::memset(&info, kStackPaint, sizeof info);
    info.dwSize = sizeof info;
    info.dwType = type;
    return info;
}

// The record that the last SetNtmsObjectInformationA was handed.
NTMS_OBJECTINFORMATIONA lastWrittenRecord()
{
    NTMS_OBJECTINFORMATIONA info{};
    auto sets = rsmsim::calls(Op::SetNtmsObjectInformation);
    EXPECT_FALSE(sets.empty());
    if (!sets.empty() && sets.back().record.size() == sizeof info)
        std::memcpy(&info, sets.back().record.data(), sizeof info);
    return info;
}

::testing::AssertionResult sameBytes(const NTMS_OBJECTINFORMATIONA& actual, const NTMS_OBJECTINFORMATIONA& expected)
{
    const auto* a = reinterpret_cast<const unsigned char*>(&actual);
    const auto* e = reinterpret_cast<const unsigned char*>(&expected);
    size_t differing = 0, first = sizeof actual;
    for (size_t i = 0; i < sizeof actual; ++i)
        if (a[i] != e[i]) {
            ++differing;
            if (first == sizeof actual) first = i;
        }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " of " << sizeof actual << " bytes differ, the first at "
                                         << first;
}

void setText(char* field, const char* text) { std::memcpy(field, text, std::strlen(text) + 1); }

class SparseRecordsTest : public SessionTest {
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        rsmsim::setSparseRecords(true);
    }
};

// The stand-in itself: what it holds is written, every other byte is the
// caller's; kind, it zero-fills the record first.
TEST_F(SparseRecordsTest, TheStandInWritesOnlyWhatItHolds)
{
    SmallWorld world = buildSmallWorld();
    NTMS_OBJECTINFORMATIONA info = paintedRecord(NTMS_LIBRARY);
    ASSERT_EQ(GetNtmsObjectInformationA(session_, &world.library, &info), 0u);
    EXPECT_TRUE(rsmsim::sameId(info.ObjectGuid, world.library));
    EXPECT_STREQ(info.szName, "LIB1");
    EXPECT_EQ(static_cast<unsigned char>(info.szName[5]), kStackPaint); // behind the NUL
    EXPECT_EQ(info.Info.Library.dwNumberOfMediaTypes, 1u);
    EXPECT_EQ(info.Info.Library.FirstDriveNumber, 0x5A5A5A5Au);                             // not modelled
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&info)[sizeof info - 1], kStackPaint); // the union's end

    rsmsim::setSparseRecords(false);
    info = paintedRecord(NTMS_LIBRARY);
    ASSERT_EQ(GetNtmsObjectInformationA(session_, &world.library, &info), 0u);
    EXPECT_TRUE(sameBytes(info, peekAt(world.library)));
}

TEST_F(SparseRecordsTest, TheLabelRecordGoesBackAsRsmHoldsIt)
{
    SmallWorld world = buildSmallWorld({.pool = false});
    rsmsim::CartridgeSpec cartridge;
    cartridge.library = world.library;
    cartridge.mediaType = world.lto;
    cartridge.allocated = true;
    rsmsim::Cartridge made = rsmsim::addCartridge(cartridge);
    NTMS_GUID LMID = made.logicalMedia[0], partId = made.sides[0];

    NTMS_OBJECTINFORMATIONA expected = peekAt(partId);
    setText(expected.szName, "VOL001");
    setText(expected.szDescription, "VOL001");

    char label[] = "VOL1VOL001";
    RsmStatus status = sentinelStatus();
    paintStack();
    ASSERT_EQ(rsmUpdateRsmDB(session_, &LMID, &partId, "VOL001", sizeof label - 1, label, &status), RSM_SUCCESS);
    EXPECT_TRUE(sameBytes(lastWrittenRecord(), expected));
}

TEST_F(SparseRecordsTest, TheLibraryPoolRecordGoesBackAsRsmHoldsIt)
{
    NTMS_GUID lto = rsmsim::addMediaType("LTO");
    rsmsim::addLibrary(rsmsim::LibrarySpec{"RSM library", NTMS_LIBRARYTYPE_ONLINE, NTMS_READY, {lto}});
    RsmStatus status = sentinelStatus();
    paintStack();
    ASSERT_EQ(rsmBuildMediaPool(session_, "LIB1", "LTO", &status), RSM_SUCCESS);

    auto pool = rsmsim::findPool("Pools\\Main\\LIB1");
    ASSERT_TRUE(pool.has_value());
    NTMS_OBJECTINFORMATIONA expected = peekAt(*pool); // as the write left it: description and policies
    EXPECT_TRUE(sameBytes(lastWrittenRecord(), expected));
}

} // namespace

// Volume lookup by name: the first side of the pool whose label identifier
// equals the name (A to Z without regard to case), its three ids written
// only on success, and every failure told apart by the status record.
#include <cstring>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/world.h"
#include "volume/lookup.h"

namespace {

using rsmsim::Op;

// The three output ids start with known fill bytes, so a test can tell an id that was written from
// one left alone. cartridges_ keeps the order of adding, which the tests use as the order of the
// enumeration.
class VolumeLookupTest : public SessionTest {
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        world_ = buildSmallWorld({.library = false});
        // Emptied after the world is built, so that the first logged call is the enumeration made
        // by the lookup.
        rsmsim::clearCalls();
    }

    // One allocated single-sided cartridge in the pool per label.
    void addSides(const std::vector<std::string>& labels)
    {
        for (const std::string& label : labels)
            cartridges_.push_back(addCartridgeOf(world_.lto, world_.pool, {label}, true));
    }
    // Side i is labelled VOL followed by 1000 + i, so index 149 carries VOL1149. Numbering
    // restarts at VOL1000 with each call, and a second call therefore repeats labels.
    void addNumberedSides(int count)
    {
        std::vector<std::string> labels;
        for (int i = 0; i < count; ++i)
            labels.push_back("VOL" + std::to_string(1000 + i));
        addSides(labels);
    }

    // Results go to the members, and the ids are not refilled between calls. After a successful
    // lookup expectIdsUntouched no longer holds in the same test.
    int lookup(const std::string& volser, RsmStatus& status)
    {
        return rsmGetIDsFromVolser(session_, volser.c_str(), &world_.pool, &lmid_, &pmid_, &part_, &status);
    }

    // The ids still hold the caller's contents.
    void expectIdsUntouched(const std::string& context) const
    {
        EXPECT_TRUE(rsmsim::sameId(lmid_, filledId(0x11))) << context;
        EXPECT_TRUE(rsmsim::sameId(pmid_, filledId(0x22))) << context;
        EXPECT_TRUE(rsmsim::sameId(part_, filledId(0x33))) << context;
    }
    // The cartridges of this fixture have one side, so index 0 names both the logical medium and
    // the side that belong together.
    void expectIdsOf(const rsmsim::Cartridge& cartridge) const
    {
        EXPECT_TRUE(rsmsim::sameId(lmid_, cartridge.logicalMedia.at(0)));
        EXPECT_TRUE(rsmsim::sameId(pmid_, cartridge.physical));
        EXPECT_TRUE(rsmsim::sameId(part_, cartridge.sides.at(0)));
    }

    SmallWorld world_;
    // Three different fills are used, so an id written into the wrong output would be noticed too.
    NTMS_GUID lmid_ = filledId(0x11), pmid_ = filledId(0x22), part_ = filledId(0x33);
    std::vector<rsmsim::Cartridge> cartridges_;
};

TEST_F(VolumeLookupTest, FindsTheFirstMatchingSideIgnoringCase)
{
    // The second and third labels both match vol001. The second wins because it comes first,
    // although the third matches it letter for letter.
    addSides({"VOL000", "VOL001", "vol001"});
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(lookup("vol001", status), RSM_SUCCESS);
    // Success writes the status as well: it holds the result of the last read, with rc 0.
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", 0, 39));
    expectIdsOf(cartridges_[1]);

    auto calls = rsmsim::calls();
    // One enumeration and two reads: the search stops at the match, and the third side is not
    // read.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].op, Op::EnumerateNtmsObject);
    EXPECT_TRUE(calls[0].hasObject);
    EXPECT_TRUE(rsmsim::sameId(calls[0].object, world_.pool));
    EXPECT_EQ(calls[0].type, static_cast<DWORD>(NTMS_PARTITION));
    EXPECT_EQ(calls[0].capacity, 100u);
    EXPECT_EQ(calls[0].options, 0u);
    // Call 0 is the enumeration, so call i reads the side at index i - 1.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(calls[i].op, Op::GetNtmsObjectInformation);
        EXPECT_TRUE(rsmsim::sameId(calls[i].object, cartridges_[i - 1].sides[0]));
        EXPECT_EQ(calls[i].type, static_cast<DWORD>(NTMS_PARTITION));
        EXPECT_EQ(calls[i].size, 896u);
    }

    auto messages = traceMessages();
    // Nine lines belong to the lookup: three for the entry and the enumeration, then three for
    // each of the two sides read.
    std::vector<std::string> tail(messages.end() - 9, messages.end());
    std::vector<std::string> expected = {
        "Entering rsmGetIDsFromVolser for session " + handleText(session_) + ", volume vol001",
        "Call EnumerateNtmsObject for NTMS_PARTITION.",
        "Fn=EnumerateNtmsObject, list_size=3, rc=0",
        "Call GetNtmsObjectInformation i=0.",
        guidLine("&(list[i])", cartridges_[0].sides[0]),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call GetNtmsObjectInformation i=1.",
        guidLine("&(list[i])", cartridges_[1].sides[0]),
        "Fn=GetNtmsObjectInformation, rc=0",
    };
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

// Only the letters A to Z fold: both ends of the alphabet do, the
// characters 0x20 apart around them and letters outside ASCII do not.
TEST_F(VolumeLookupTest, CaseIsIgnoredForTheLettersAToZOnly)
{
    struct Case {
        const char* label;
        const char* volser;
        bool found;
    };
    // Folding by setting bit 0x20 in every byte would wrongly match @ (0x40) with ` (0x60), [ with
    // {, ^ with ~ and 0xC9 with 0xE9. The last row shows that an equal byte outside ASCII still
    // matches while the letters beside it fold.
    const Case cases[] = {
        {"AZ-az", "az-AZ", true}, {"VOL@", "VOL`", false},       {"VOL[", "VOL{", false},
        {"VOL^", "VOL~", false},  {"VOL\xC9", "VOL\xE9", false}, {"VOL\xE9", "vol\xE9", true},
    };
    int pools = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " / " + c.volser);
        // Each row gets a pool of its own, so the label of another row cannot be found by mistake.
        // addSides and lookup both take the pool from world_, so replacing it there is enough.
        world_.pool = rsmsim::addPool("Case" + std::to_string(++pools), NTMS_POOLTYPE_APPLICATION, &world_.lto);
        addSides({c.label});
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(lookup(c.volser, status), c.found ? RSM_SUCCESS : RSM_VOLUME_NOT_FOUND);
    }
}

TEST_F(VolumeLookupTest, NameThatNoSideCarriesIsNotFoundAfterReadingEverySide)
{
    std::string longLabel(NTMS_OMIDLABELID_LENGTH - 1, 'L'); // the longest label id RSM holds as a text
    addSides({"VOL001", "VOL0011", longLabel});
    // The names differ from the labels by a trailing blank, a missing end or an extra character,
    // or are empty or longer than a label can be. None may match through a comparison of just a
    // prefix.
    const std::string names[] = {"VOL001 ", "VOL00", "VOL00112", "", longLabel + "L", std::string(1000, 'L')};
    for (const std::string& name : names) {
        rsmsim::clearCalls();
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(lookup(name, status), RSM_VOLUME_NOT_FOUND) << "[" << name << "]";
        // The status of the last read was a success, so it is replaced by this text and location
        // 103 to mark a completed search without a match.
        EXPECT_TRUE(statusIs(status, "item not found", 0, 103)) << "[" << name << "]";
        // All three sides are read even for the empty and the overlong names; such a name is not
        // turned away beforehand.
        EXPECT_EQ(rsmsim::calls(Op::GetNtmsObjectInformation).size(), 3u) << "[" << name << "]";
        expectIdsUntouched(name);
    }
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);

    // The longest label itself is found.
    RsmStatus status = sentinelStatus();
    // This is the upper limit of the comparison: a name of full length matches, while the same
    // name with one more L did not.
    ASSERT_EQ(lookup(longLabel, status), RSM_SUCCESS);
    expectIdsOf(cartridges_[2]);
}

TEST_F(VolumeLookupTest, EmptyPoolIsNotFoundWithTheEnumerationsStatus)
{
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(lookup("VOL001", status), RSM_VOLUME_NOT_FOUND);
    // The return code is the same as for an unmatched name, but the status still shows the
    // successful enumeration at location 37 instead of "item not found" at 103.
    EXPECT_TRUE(statusIs(status, "EnumerateNtmsObject", 0, 37));
    EXPECT_EQ(rsmsim::calls().size(), 1u);
    expectIdsUntouched("empty pool");
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(VolumeLookupTest, PoolOf150SidesIsListedInASecondEnumeration)
{
    addNumberedSides(150);
    RsmStatus status = sentinelStatus();
    // The wanted label sits on the last of the 150 sides, so it can only be found if the enlarged
    // list is complete and searched to its end.
    ASSERT_EQ(lookup("vol1149", status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", 0, 39));
    expectIdsOf(cartridges_[149]);

    auto enumerations = rsmsim::calls(Op::EnumerateNtmsObject);
    ASSERT_EQ(enumerations.size(), 2u);
    EXPECT_EQ(enumerations[0].capacity, 100u);
    EXPECT_EQ(enumerations[0].result, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The second room is the reported 150 plus a growth of 4.
    EXPECT_EQ(enumerations[1].capacity, 154u);
    EXPECT_EQ(enumerations[1].result, 0u);
    EXPECT_EQ(rsmsim::calls(Op::GetNtmsObjectInformation).size(), 150u);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(VolumeLookupTest, FailingReadStopsTheLookup)
{
    addNumberedSides(5);
    // The third read fails, while the wanted VOL1004 is on the fifth side; going on after the
    // failure would find it.
    rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 3);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(lookup("VOL1004", status), RSM_VOLUME_NOT_FOUND);
    // Only the status tells this from a name that is not there, since both return the same code.
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", ERROR_DATABASE_FAILURE, 39));
    auto reads = rsmsim::calls(Op::GetNtmsObjectInformation);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_TRUE(rsmsim::sameId(reads[2].object, cartridges_[2].sides[0]));
    expectIdsUntouched("failing read");
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

struct ListFailure {
    const char* name;
    int sides;
    DWORD fault;    // injected into an enumeration, or 0
    unsigned nth;   // which enumeration
    unsigned alloc; // which LocalAlloc fails, or 0
    // Failing to allocate the first list gives 131, while the other rows expect 187.
    int code;
    const char* funcName;
    DWORD rc;
    DWORD location;
    // This is 0 when the first list cannot be allocated and 1 when the enlarged one cannot,
    // because the first enumeration has run by then.
    size_t enumerations;
};

TEST_F(VolumeLookupTest, ListFailuresEndTheLookupWithoutReads)
{
    const ListFailure cases[] = {
        {"first enumeration fails", 3, ERROR_OBJECT_NOT_FOUND, 1, 0, 187, "EnumerateNtmsObject", 4312, 37, 1},
        {"second enumeration fails", 150, ERROR_DATABASE_FAILURE, 2, 0, 187, "EnumerateNtmsObject", 4313, 38, 2},
        {"second enumeration answers 122 again", 150, ERROR_INSUFFICIENT_BUFFER, 2, 0, 187, "EnumerateNtmsObject", 122,
         38, 2},
        {"first list cannot be allocated", 3, 0, 0, 1, 131, "LocalAlloc", 0, 70, 0},
        {"enlarged list cannot be allocated", 150, 0, 0, 2, 187, "LocalAlloc", 0, 71, 1},
    };
    int added = 0;
    for (const ListFailure& c : cases) {
        // Sides pile up over the rows: 3 at first, then 147 more to reach 150. The labels repeated
        // by the second call do no harm, as no row gets as far as reading a side.
        if (c.sides > added) {
            addNumberedSides(c.sides - added);
            added = c.sides;
        }
        rsmsim::clearCalls();
        rsmsim::clearFaults();
        if (c.fault) rsmsim::injectFault(Op::EnumerateNtmsObject, c.fault, c.nth);
        rsmsim::failLocalAlloc(c.alloc);
        RsmStatus status = sentinelStatus();
        // VOL1000 is in the pool in every row, so a lookup that got past the list failure would
        // succeed and be noticed.
        EXPECT_EQ(lookup("VOL1000", status), c.code) << c.name;
        EXPECT_TRUE(statusIs(status, c.funcName, c.rc, c.location)) << c.name;
        EXPECT_EQ(rsmsim::calls(Op::EnumerateNtmsObject).size(), c.enumerations) << c.name;
        // A list that was not fully fetched must not be searched, even if the first enumeration
        // had already filled part of it.
        EXPECT_TRUE(rsmsim::calls(Op::GetNtmsObjectInformation).empty()) << c.name;
        expectIdsUntouched(c.name);
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0) << c.name;
        rsmsim::failLocalAlloc(0);
    }
}

} // namespace

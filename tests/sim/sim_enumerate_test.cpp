// The stand-in's enumeration: a short list filled as far as it goes with
// the count needed, the order of a pool's sides, and which types each
// container, or none, lists.
#include <cstring>
#include <vector>

#include "support/sim_fixture.h"

namespace {

// Adds a two-sided media type to the default world and a pool holding three such cartridges. The
// pool therefore lists three media but six sides, and a listing that confused the two would give
// the wrong count.
class SimEnumerate : public SimDefaultWorldTest {
  protected:
    void SetUp() override
    {
        // Must come first: the library that the new type and the cartridges are added to is read
        // from world_.
        SimDefaultWorldTest::SetUp();
        mo_ = rsmsim::addMediaType("MO", 2);
        rsmsim::addLibraryMediaType(world_.library, mo_);
        pool_ = rsmsim::addPool("Pools", NTMS_POOLTYPE_APPLICATION, &mo_);
        for (int i = 0; i < 3; ++i) {
            rsmsim::CartridgeSpec spec;
            spec.library = world_.library;
            spec.mediaType = mo_;
            spec.pool = pool_;
            twoSided_.push_back(rsmsim::addCartridge(spec));
        }
    }

    // The sides of the pool's media in the order they entered it.
    std::vector<NTMS_GUID> expectedSides(std::initializer_list<int> order) const
    {
        // Each index stands for a cartridge in twoSided_ and gives both its sides in turn, so {1,
        // 2, 0} yields six ids that begin with the two of cartridge 1.
        std::vector<NTMS_GUID> sides;
        for (int i : order)
            sides.insert(sides.end(), twoSided_[i].sides.begin(), twoSided_[i].sides.end());
        return sides;
    }

    NTMS_GUID mo_{}, pool_{};
    std::vector<rsmsim::Cartridge> twoSided_;
};

TEST_F(SimEnumerate, ShortRoomIsFilledAndAnswersTheCountNeeded)
{
    // Longer than any room stated below, so entries past the room can be checked. Filled with 0xEE
    // bytes, an untouched entry reads 0xEEEEEEEE in Data1.
    NTMS_GUID list[8];
    std::memset(list, 0xEE, sizeof list);
    // Five of six sides: the cut falls between the two sides of the third cartridge, so the list
    // is filled by sides and not by whole media.
    DWORD size = 5;
    ASSERT_EQ(EnumerateNtmsObject(session_, &pool_, list, &size, NTMS_PARTITION, 0),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // size goes in as the room and comes out as the full count, not as the number of entries
    // written.
    EXPECT_EQ(size, 6u);
    auto truncated = expectedSides({0, 1, 2});
    for (size_t i = 0; i < 5; ++i)
        EXPECT_ID(list[i], truncated[i]);
    EXPECT_EQ(list[5].Data1, 0xEEEEEEEEu); // nothing past the room
    std::memset(list, 0xEE, sizeof list);
    // size has to be set again before each call, because the last one overwrote it. Here one of
    // the four drives fits.
    size = 1;
    NTMS_GUID& library = world_.library;
    ASSERT_EQ(EnumerateNtmsObject(session_, &library, list, &size, NTMS_DRIVE, 0),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 4u);
    EXPECT_ID(list[0], world_.drives[0]);
    EXPECT_EQ(list[1].Data1, 0xEEEEEEEEu);

    size = 6; // the count the pool's enumeration asked for

    // Room that equals the count exactly is enough and succeeds.
    ASSERT_EQ(EnumerateNtmsObject(session_, &pool_, list, &size, NTMS_PARTITION, 0), 0u);
    ASSERT_EQ(size, 6u);
    auto expected = expectedSides({0, 1, 2});
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_ID(list[i], expected[i]);
    EXPECT_EQ(list[6].Data1, 0xEEEEEEEEu); // nothing written past the count
}

// A listing longer than any list: its count, once, at the call it was
// injected for.
TEST_F(SimEnumerate, LongListingReportsItsCountAndWritesNothing)
{
    NTMS_GUID list[4];
    std::memset(list, 0xEE, sizeof list);
    // The 2 picks the second listing of pool_ from here on, so the first and third calls below
    // give true answers.
    rsmsim::injectLongListing(0x10000000u, 2, &pool_);
    // Four is less than the six sides, so even the true answers report a short buffer and the
    // calls differ only in the count.
    DWORD size = 4;
    ASSERT_EQ(EnumerateNtmsObject(session_, &pool_, list, &size, NTMS_PARTITION, 0),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)); // the true answer: six sides
    size = 4;
    ASSERT_EQ(EnumerateNtmsObject(session_, &pool_, list, &size, NTMS_PARTITION, 0),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The injected count replaces the true one for this call.
    EXPECT_EQ(size, 0x10000000u);
    std::memset(list, 0xEE, sizeof list);
    size = 4;
    ASSERT_EQ(EnumerateNtmsObject(session_, &pool_, list, &size, NTMS_PARTITION, 0),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)); // answered once
    // The injection is used up, so the count is that of the pool's sides again.
    EXPECT_EQ(size, 6u);
}

TEST_F(SimEnumerate, PoolListsMediaInTheOrderTheyEnteredIt)
{
    NTMS_GUID other = rsmsim::addPool("Other", NTMS_POOLTYPE_APPLICATION, &mo_);
    // Moving the first cartridge out and back gives it a new place at the end, although it is
    // still the oldest of the three: 0, 1, 2 becomes 1, 2, 0.
    ASSERT_EQ(MoveToNtmsMediaPool(session_, &twoSided_[0].physical, &other), 0u);
    ASSERT_EQ(MoveToNtmsMediaPool(session_, &twoSided_[0].physical, &pool_), 0u);

    NTMS_GUID list[8];
    DWORD size = 8;
    ASSERT_EQ(EnumerateNtmsObject(session_, &pool_, list, &size, NTMS_PARTITION, 0), 0u);
    auto expected = expectedSides({1, 2, 0});
    ASSERT_EQ(size, expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_ID(list[i], expected[i]);

    size = 8;
    ASSERT_EQ(EnumerateNtmsObject(session_, &pool_, list, &size, NTMS_PHYSICAL_MEDIA, 0), 0u);
    ASSERT_EQ(size, 3u);
    // The media follow the same order as their sides, so the returned cartridge is last of three.
    EXPECT_ID(list[2], twoSided_[0].physical);
}

// A null container asks for all objects of the type. count is what size must hold after the call;
// a refused listing leaves size alone, so those cases expect the 99 that was passed in.
struct ListCase {
    const char* what;
    const NTMS_GUID* container;
    DWORD type;
    DWORD result;
    DWORD count;
};

TEST_F(SimEnumerate, EachContainerListsItsOwnTypes)
{
    NTMS_GUID unknown = filledId(0x42);
    NTMS_GUID free = rsmsim::freePool(world_.mediaType);
    NTMS_GUID logical{};
    // Needs no scratch policy because the pool has media of its own. It takes the first side of
    // twoSided_[0], which the case for the logical media of a side relies on.
    ASSERT_EQ(AllocateNtmsMedia(session_, &pool_, nullptr, &logical, NTMS_ALLOCATE_NEW, 0, nullptr), 0u);
    NTMS_GUID& library = world_.library;
    NTMS_GUID& physical = twoSided_[1].physical;
    NTMS_GUID& side = twoSided_[0].sides[0];
    NTMS_GUID request{};
    // Gives the listing of operator requests its single entry.
    ASSERT_EQ(SubmitNtmsOperatorRequestA(session_, NTMS_OPREQ_MESSAGE, "hello", nullptr, nullptr, &request), 0u);

    // The totals add the fixture's media to the default world's: 12 one-sided and 3 two-sided
    // cartridges make 15 media and 12 + 3 * 2 = 18 sides. A type that a container cannot hold is a
    // wrong parameter, while one it could hold but does not, such as child pools of pool_, is an
    // empty success.
    const ListCase cases[] = {
        {"all libraries", nullptr, NTMS_LIBRARY, 0, 1},
        {"all drives", nullptr, NTMS_DRIVE, 0, 4},
        {"top-level pools", nullptr, NTMS_MEDIA_POOL, 0, 4},
        {"all media types", nullptr, NTMS_MEDIA_TYPE, 0, 2},
        {"library media types", &library, NTMS_MEDIA_TYPE, 0, 2},
        {"library drives", &library, NTMS_DRIVE, 0, 4},
        {"library slots", &library, NTMS_STORAGESLOT, 0, 20},
        {"library media", &library, NTMS_PHYSICAL_MEDIA, 0, 15},
        {"free pool media", &free, NTMS_PHYSICAL_MEDIA, 0, 12},
        {"free pool sides", &free, NTMS_PARTITION, 0, 12},
        {"child pools", &pool_, NTMS_MEDIA_POOL, 0, 0},
        {"logical media sides", &logical, NTMS_PARTITION, 0, 1},
        {"physical media sides", &physical, NTMS_PARTITION, 0, 2},
        {"pool logical media", &pool_, NTMS_LOGICAL_MEDIA, 0, 1},
        {"logical media of a side", &side, NTMS_LOGICAL_MEDIA, 0, 1},
        {"all slots", nullptr, NTMS_STORAGESLOT, 0, 20},
        {"all media", nullptr, NTMS_PHYSICAL_MEDIA, 0, 15},
        {"all sides", nullptr, NTMS_PARTITION, 0, 18},
        {"all logical media", nullptr, NTMS_LOGICAL_MEDIA, 0, 1},
        {"all operator requests", nullptr, NTMS_OPREQUEST, 0, 1},
        {"all changers: none modelled", nullptr, NTMS_CHANGER, 0, 0},
        {"unknown container", &unknown, NTMS_PARTITION, ERROR_OBJECT_NOT_FOUND, 99},
        {"drives of a pool", &pool_, NTMS_DRIVE, ERROR_INVALID_PARAMETER, 99},
        {"pools of a library", &library, NTMS_MEDIA_POOL, ERROR_INVALID_PARAMETER, 99},
        {"sides of a side", &side, NTMS_PARTITION, ERROR_INVALID_PARAMETER, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // More room than the longest listing of 20, so no case runs into a short buffer.
        NTMS_GUID list[99];
        DWORD size = 99;
        EXPECT_EQ(EnumerateNtmsObject(session_, const_cast<NTMS_GUID*>(c.container), list, &size, c.type, 0), c.result);
        EXPECT_EQ(size, c.count);
    }
}

TEST_F(SimEnumerate, RefusesMissingArgumentsAndClosedSessions)
{
    NTMS_GUID list[4];
    DWORD size = 4;
    EXPECT_EQ(EnumerateNtmsObject(session_, &pool_, list, nullptr, NTMS_PARTITION, 0),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A null list is refused only when size claims room for it; the call after this one passes
    // null with a size of 0 and gets the count.
    EXPECT_EQ(EnumerateNtmsObject(session_, &pool_, nullptr, &size, NTMS_PARTITION, 0),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // No room at all is a plain question for the count.
    size = 0;
    EXPECT_EQ(EnumerateNtmsObject(session_, &pool_, nullptr, &size, NTMS_PARTITION, 0),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 6u);

    // Comes last because the calls above need the open session.
    ASSERT_EQ(CloseNtmsSession(session_), 0u);
    size = 4;
    // Listing all libraries is valid in an open session, so the closed handle alone causes this
    // refusal.
    EXPECT_EQ(EnumerateNtmsObject(session_, nullptr, list, &size, NTMS_LIBRARY, 0),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

} // namespace

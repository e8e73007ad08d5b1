// The stand-in's pools: paths and the three creation actions, deletion
// while a pool still holds something, moves between pools, system pools.
#include "support/sim_fixture.h"

namespace {

// The tests of this class share one small world: the media type LTO, a library that takes it and a
// pool named Pools. Tests add the further pools and media they need, so a count checked in one
// test depends on what that test and this set-up made.
class SimPools : public SimTest {
  protected:
    void SetUp() override
    {
        // The calls that follow add to the world the base set-up leaves and keep ids from it, so
        // the base has to run first.
        SimTest::SetUp();
        lto_ = rsmsim::addMediaType("LTO");
        rsmsim::LibrarySpec spec;
        spec.mediaTypes = {lto_};
        library_ = rsmsim::addLibrary(spec);
        // The pool is given no media type on purpose of the move tests: they use it as a target
        // that takes a medium of any type, so a refused move to it must have another cause.
        top_ = rsmsim::addPool("Pools");
    }

    // Puts a cartridge straight into the given pool without a session call and returns the id of
    // its physical medium alone. A test that also needs the sides calls addCartridge itself and
    // keeps the whole result.
    NTMS_GUID addMedium(const NTMS_GUID& pool)
    {
        rsmsim::CartridgeSpec spec;
        spec.library = library_;
        spec.mediaType = lto_;
        spec.pool = pool;
        return rsmsim::addCartridge(spec).physical;
    }

    NTMS_GUID lto_{}, library_{}, top_{};
};

constexpr DWORD kInvalidName = 123; // ERROR_INVALID_NAME

// One row holds the call's path and action, the result it must give and whether the pool is new
// afterwards. The last field is separate from the result because a call can succeed by opening a
// pool that was there before.
struct CreateCase {
    const char* path;
    DWORD action;
    DWORD result;
    bool createsPool; // a pool that did not exist before exists afterwards
};

TEST_F(SimPools, CreationActionsOpenCreateOrRefuse)
{
    // The rows run in order in one world, so their order matters. The fifth row creates
    // Pools\Main, and the later rows with actions 0 and 4 name that existing pool: they are
    // refused for the action, not for the path.
    const CreateCase cases[] = {
        {"Pools", NTMS_OPEN_EXISTING, 0, false},
        {"POOLS", NTMS_OPEN_ALWAYS, 0, false},
        {"Missing", NTMS_OPEN_EXISTING, ERROR_OBJECT_NOT_FOUND, false},
        {"Pools", NTMS_CREATE_NEW, ERROR_ALREADY_EXISTS, false},
        {"Pools\\Main", NTMS_CREATE_NEW, 0, true},
        {"Pools\\Other", NTMS_OPEN_ALWAYS, 0, true},
        {"Nowhere\\Main", NTMS_OPEN_ALWAYS, ERROR_OBJECT_NOT_FOUND, false},
        {"Nowhere\\Main", NTMS_CREATE_NEW, ERROR_OBJECT_NOT_FOUND, false},
        {"Pools\\Main", 0, ERROR_INVALID_PARAMETER, false},
        {"Pools\\Main", 4, ERROR_INVALID_PARAMETER, false},
        // A path with an empty component is a name of invalid syntax.
        {"Pools\\", NTMS_OPEN_ALWAYS, kInvalidName, false},
        {"\\Pools", NTMS_OPEN_ALWAYS, kInvalidName, false},
        {"Pools\\\\Main", NTMS_OPEN_ALWAYS, kInvalidName, false},
        {"", NTMS_OPEN_ALWAYS, kInvalidName, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " action " + std::to_string(c.action));
        // Whether the pool exists is read before the call, since the check afterwards needs both
        // facts. For Pools with NTMS_CREATE_NEW, existed is true and createsPool is false, so the
        // refused call must leave the pool in place.
        bool existed = rsmsim::findPool(c.path).has_value();
        // The id starts as a pattern and not as null, so that a failing call which cleared it
        // would be noticed as well as one which wrote an id.
        NTMS_GUID id = filledId(0xEE);
        EXPECT_EQ(CreateNtmsMediaPoolA(session_, c.path, nullptr, c.action, nullptr, &id), c.result);
        auto found = rsmsim::findPool(c.path);
        EXPECT_EQ(found.has_value(), existed || c.createsPool);
        if (c.result == 0) {
            // This has to be an ASSERT, because the next line dereferences the optional.
            ASSERT_TRUE(found);
            EXPECT_ID(id, *found);
        } else {
            EXPECT_ID(id, filledId(0xEE)); // untouched on failure
        }
    }
    // Opening again finds the same pool, whatever the case of the letters.
    NTMS_GUID again{};
    ASSERT_EQ(CreateNtmsMediaPoolA(session_, "pools\\MAIN", nullptr, NTMS_OPEN_EXISTING, nullptr, &again), 0u);
    EXPECT_ID(again, *rsmsim::findPool("Pools\\Main"));
}

TEST_F(SimPools, NewPoolIsAnApplicationPoolBelowItsParent)
{
    NTMS_GUID id{};
    ASSERT_EQ(CreateNtmsMediaPoolA(session_, "Pools\\LIB1", &lto_, NTMS_OPEN_ALWAYS, nullptr, &id), 0u);
    auto info = peekAt(id);
    // The object's name is the last component of the path; the whole path is put together only by
    // poolPath, checked below.
    EXPECT_STREQ(info.szName, "LIB1");
    EXPECT_EQ(info.Info.MediaPool.PoolType, static_cast<DWORD>(NTMS_POOLTYPE_APPLICATION));
    EXPECT_ID(info.Info.MediaPool.MediaType, lto_);
    EXPECT_ID(info.Info.MediaPool.Parent, top_);
    EXPECT_EQ(info.Info.MediaPool.AllocationPolicy, 0u);
    EXPECT_EQ(info.Info.MediaPool.DeallocationPolicy, 0u);
    EXPECT_EQ(rsmsim::poolPath(id), "Pools\\LIB1");

    auto parent = peekAt(top_);
    // The parent counts its direct child, and a pool at the top level has the null id as its
    // parent.
    EXPECT_EQ(parent.Info.MediaPool.dwNumberOfMediaPools, 1u);
    EXPECT_ID(parent.Info.MediaPool.Parent, rsmsim::kNullId);

    // An unknown media type is refused and creates nothing.
    NTMS_GUID bogus = filledId(0x42);
    // At this point id still holds the pool LIB1 from the call above, so the refusal is judged by
    // the result and by the path that must not be found.
    EXPECT_EQ(CreateNtmsMediaPoolA(session_, "Pools\\LIB2", &bogus, NTMS_OPEN_ALWAYS, nullptr, &id),
              static_cast<DWORD>(ERROR_INVALID_MEDIA));
    EXPECT_FALSE(rsmsim::findPool("Pools\\LIB2"));
}

TEST_F(SimPools, DeletionRefusedWhileThePoolHoldsMediaOrChildren)
{
    // The pool and the medium are set up directly, so that a failure below points to deletion or
    // to the move and not to creation.
    NTMS_GUID child = rsmsim::addPool("Pools\\LIB1", NTMS_POOLTYPE_APPLICATION, &lto_);
    NTMS_GUID medium = addMedium(child);

    EXPECT_EQ(DeleteNtmsMediaPool(session_, &top_), static_cast<DWORD>(ERROR_NOT_EMPTY));  // a child pool
    EXPECT_EQ(DeleteNtmsMediaPool(session_, &child), static_cast<DWORD>(ERROR_NOT_EMPTY)); // a medium
    // The medium goes up to the parent, which takes it because it has no media type. That empties
    // the child, and the same deletion that was refused two lines above now succeeds.
    ASSERT_EQ(MoveToNtmsMediaPool(session_, &medium, &top_), 0u);
    EXPECT_EQ(DeleteNtmsMediaPool(session_, &child), 0u);
    EXPECT_FALSE(rsmsim::findPool("Pools\\LIB1"));
    EXPECT_EQ(rsmsim::objectType(child), static_cast<DWORD>(NTMS_UNKNOWN));
    // Deletion must also take the child off its parent's count, here from 1 to 0.
    EXPECT_EQ(peekAt(top_).Info.MediaPool.dwNumberOfMediaPools, 0u);
    EXPECT_EQ(DeleteNtmsMediaPool(session_, &child), static_cast<DWORD>(ERROR_INVALID_MEDIA_POOL));

    NTMS_GUID id{};
    // NTMS_OPEN_EXISTING is needed for this check: NTMS_OPEN_ALWAYS would create the pool again
    // and succeed.
    EXPECT_EQ(CreateNtmsMediaPoolA(session_, "Pools\\LIB1", nullptr, NTMS_OPEN_EXISTING, nullptr, &id),
              static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));

    // RSM's own pools are not deleted.
    for (const char* path : {"Free", "Import", "Unrecognized"}) {
        // The optional is dereferenced without a test, which relies on the three system pools
        // being there from the start.
        NTMS_GUID system = *rsmsim::findPool(path);
        EXPECT_EQ(DeleteNtmsMediaPool(session_, &system), static_cast<DWORD>(ERROR_INVALID_MEDIA_POOL)) << path;
    }
}

TEST_F(SimPools, MoveChecksTheMediaTypeAndKeepsCountsRight)
{
    NTMS_GUID dlt = rsmsim::addMediaType("DLT");
    NTMS_GUID ltoPool = rsmsim::addPool("Pools\\LTO", NTMS_POOLTYPE_APPLICATION, &lto_);
    NTMS_GUID dltPool = rsmsim::addPool("Pools\\DLT", NTMS_POOLTYPE_APPLICATION, &dlt);
    NTMS_GUID free = rsmsim::freePool(lto_);
    NTMS_GUID medium = addMedium(free);
    NTMS_GUID unknown = filledId(0x42);

    // Each of the three refused calls has one wrong argument and is otherwise in order, so the
    // error tells which one was checked: the pool's media type, the medium or the target pool.
    EXPECT_EQ(MoveToNtmsMediaPool(session_, &medium, &dltPool), static_cast<DWORD>(ERROR_MEDIA_INCOMPATIBLE));
    EXPECT_EQ(MoveToNtmsMediaPool(session_, &unknown, &ltoPool), static_cast<DWORD>(ERROR_INVALID_MEDIA));
    EXPECT_EQ(MoveToNtmsMediaPool(session_, &medium, &unknown), static_cast<DWORD>(ERROR_INVALID_MEDIA_POOL));
    // None of the refusals may have moved the medium, so it is still in the scratch pool it
    // started in.
    EXPECT_ID(peekAt(medium).Info.PhysicalMedia.MediaPool, free);

    ASSERT_EQ(MoveToNtmsMediaPool(session_, &medium, &ltoPool), 0u);
    EXPECT_ID(peekAt(medium).Info.PhysicalMedia.MediaPool, ltoPool);
    // A move has to change two counts, one up in the target and one down in the source. With a
    // single medium in play they must read 1 and 0.
    EXPECT_EQ(peekAt(ltoPool).Info.MediaPool.dwNumberOfPhysicalMedia, 1u);
    EXPECT_EQ(peekAt(free).Info.MediaPool.dwNumberOfPhysicalMedia, 0u);
    // A pool without a media type takes any medium.
    EXPECT_EQ(MoveToNtmsMediaPool(session_, &medium, &top_), 0u);
}

// The state rules of a move, each against a medium that would otherwise move.
TEST_F(SimPools, MoveFollowsTheMediasState)
{
    NTMS_GUID ltoPool = rsmsim::addPool("Pools\\LTO", NTMS_POOLTYPE_APPLICATION, &lto_);
    NTMS_GUID free = rsmsim::freePool(lto_);
    NTMS_GUID import = rsmsim::importPool(lto_);
    NTMS_GUID unrecognized = rsmsim::addPool("Unrecognized\\LTO", NTMS_POOLTYPE_FOREIGN, &lto_);
    NTMS_GUID drive = rsmsim::addDrive(library_, "\\\\.\\Tape0");

    rsmsim::CartridgeSpec spec;
    spec.library = library_;
    spec.mediaType = lto_;
    spec.pool = ltoPool;
    spec.allocated = true;
    rsmsim::Cartridge allocated = rsmsim::addCartridge(spec);
    // The same spec is used again, so the flag is taken back; otherwise the medium for the drive
    // would be allocated too, and its row would test two states at once.
    spec.allocated = false;
    rsmsim::Cartridge loaded = rsmsim::addCartridge(spec);
    // A drive is loaded with a side, not with a cartridge, but it is the physical medium that then
    // counts as busy.
    rsmsim::loadDrive(drive, loaded.sides[0]);
    NTMS_GUID imported = addMedium(import);
    NTMS_GUID foreign = addMedium(unrecognized);
    NTMS_GUID scratch = addMedium(free);

    // The order of the rows matters. The media named allocated, imported and foreign are first
    // refused and later moved, and each accepted move needs the medium still to be where it began.
    // The busy medium is sent to top_, which takes any type, so only the drive can hold it back.
    struct Case {
        const char* name;
        NTMS_GUID medium;
        NTMS_GUID pool;
        DWORD expected;
    } cases[] = {
        {"in a drive", loaded.physical, top_, ERROR_BUSY},
        {"allocated, to Free", allocated.physical, free, ERROR_INVALID_MEDIA_POOL},
        {"from Import, not to Free", imported, ltoPool, ERROR_INVALID_MEDIA_POOL},
        {"from Unrecognized, not to Free", foreign, ltoPool, ERROR_INVALID_MEDIA_POOL},
        {"to Import, sides not imported", scratch, import, ERROR_INVALID_MEDIA_POOL},
        {"allocated, to another application pool", allocated.physical, top_, 0},
        {"from Import to Free", imported, free, 0},
        {"from Unrecognized to Free", foreign, free, 0},
    };
    for (const Case& c : cases) {
        NTMS_GUID before = peekAt(c.medium).Info.PhysicalMedia.MediaPool;
        // The call takes pointers to ids it could change, while the row is const, so it is given
        // copies.
        NTMS_GUID medium = c.medium, pool = c.pool;
        EXPECT_EQ(MoveToNtmsMediaPool(session_, &medium, &pool), c.expected) << c.name;
        // An accepted move must end in the named pool and a refused one where the medium was
        // before, which makes a half-done move fail the test whatever result it returned.
        EXPECT_ID(peekAt(c.medium).Info.PhysicalMedia.MediaPool, c.expected == 0 ? c.pool : before);
    }
}

// Media in Import have their sides in the Import state until they are
// imported or moved to Free.
TEST_F(SimPools, ImportedMediaHaveImportSidesUntilFree)
{
    rsmsim::CartridgeSpec spec;
    spec.library = library_;
    spec.mediaType = lto_;
    spec.pool = rsmsim::importPool(lto_);
    rsmsim::Cartridge imported = rsmsim::addCartridge(spec);
    // The lambda reads the side anew at each call, so the same expression shows the state before
    // and after the move.
    auto state = [&] { return peekAt(imported.sides[0]).Info.Partition.State; };
    EXPECT_EQ(state(), static_cast<DWORD>(NTMS_PARTSTATE_IMPORT));

    NTMS_GUID free = rsmsim::freePool(lto_);
    ASSERT_EQ(MoveToNtmsMediaPool(session_, &imported.physical, &free), 0u);
    EXPECT_EQ(state(), static_cast<DWORD>(NTMS_PARTSTATE_AVAILABLE));
    NTMS_GUID import = rsmsim::importPool(lto_);
    // The way back is closed: once the move to Free has made the side available, Import no longer
    // takes the medium.
    EXPECT_EQ(MoveToNtmsMediaPool(session_, &imported.physical, &import), static_cast<DWORD>(ERROR_INVALID_MEDIA_POOL));
}

TEST_F(SimPools, SystemPoolsExistFromTheStartAndGrowMediaTypePools)
{
    // The count goes in as the room in the array and comes back as the number of ids written.
    DWORD count = 8;
    NTMS_GUID ids[8];
    ASSERT_EQ(EnumerateNtmsObject(session_, nullptr, ids, &count, NTMS_MEDIA_POOL, 0), 0u);
    // The loop below reads the first three ids, and entries past the count are uninitialised, so a
    // wrong count must end the test here.
    ASSERT_EQ(count, 4u); // Free, Import, Unrecognized and this test's Pools
    const std::pair<const char*, DWORD> expected[] = {
        {"Free", NTMS_POOLTYPE_SCRATCH}, {"Import", NTMS_POOLTYPE_IMPORT}, {"Unrecognized", NTMS_POOLTYPE_FOREIGN}};
    // The loop relies on the enumeration giving the system pools first and in this order. It stops
    // before the fourth id, which is the pool made in SetUp.
    for (int i = 0; i < 3; ++i) {
        auto info = peekAt(ids[i]);
        EXPECT_STREQ(info.szName, expected[i].first);
        EXPECT_EQ(info.Info.MediaPool.PoolType, expected[i].second);
    }

    // Asking for the scratch pool of a media type creates it below Free on the first call. It is
    // named after the media type and has the pool type of its parent, as the checks on both system
    // pools show.
    NTMS_GUID free = rsmsim::freePool(lto_);
    EXPECT_ID(rsmsim::freePool(lto_), free); // created once
    EXPECT_EQ(rsmsim::poolPath(free), "Free\\LTO");
    EXPECT_EQ(peekAt(free).Info.MediaPool.PoolType, static_cast<DWORD>(NTMS_POOLTYPE_SCRATCH));
    NTMS_GUID import = rsmsim::importPool(lto_);
    EXPECT_EQ(rsmsim::poolPath(import), "Import\\LTO");
    auto info = peekAt(import);
    EXPECT_EQ(info.Info.MediaPool.PoolType, static_cast<DWORD>(NTMS_POOLTYPE_IMPORT));
    EXPECT_ID(info.Info.MediaPool.MediaType, lto_);
}

} // namespace

// The stand-in's allocation and deallocation: new volumes from the pool or
// from scratch by the pool's policy, named sides from an Import pool, and
// deallocation back to scratch or into the pool by its policy.
#include "support/sim_fixture.h"

namespace {

// Tests draw media from free_, the scratch pool of the default world's media type, into pool_, an
// application pool of the same type that starts out empty and without policies.
class SimAllocation : public SimDefaultWorldTest {
  protected:
    void SetUp() override
    {
        SimDefaultWorldTest::SetUp();
        free_ = rsmsim::freePool(world_.mediaType);
        pool_ = rsmsim::addPool("Pools", NTMS_POOLTYPE_APPLICATION, &world_.mediaType);
    }

    // The whole object is read, two fields are changed and it is written back, so the pool's other
    // settings go in as they came out. A failing ASSERT leaves only this helper, and the calling
    // test runs on.
    void setPolicies(const NTMS_GUID& pool, DWORD allocation, DWORD deallocation)
    {
        NTMS_OBJECTINFORMATIONA info = peekAt(pool);
        info.Info.MediaPool.AllocationPolicy = allocation;
        info.Info.MediaPool.DeallocationPolicy = deallocation;
        ASSERT_EQ(SetNtmsObjectInformationA(session_, const_cast<NTMS_GUID*>(&pool), &info), 0u);
    }

    // Passes no side, which leaves the choice of the medium to the pool and its policy.
    DWORD allocateNew(const NTMS_GUID& pool, NTMS_GUID& logical)
    {
        return AllocateNtmsMedia(session_, const_cast<NTMS_GUID*>(&pool), nullptr, &logical, NTMS_ALLOCATE_NEW, 1000,
                                 nullptr);
    }

    NTMS_GUID free_{}, pool_{};
};

TEST_F(SimAllocation, NewVolumeComesFromScratchByThePoolsPolicy)
{
    NTMS_GUID logical{};
    EXPECT_EQ(allocateNew(pool_, logical), static_cast<DWORD>(ERROR_MEDIA_UNAVAILABLE)); // no policy, no media

    setPolicies(pool_, NTMS_ALLOCATE_FROMSCRATCH, 0);
    ASSERT_EQ(allocateNew(pool_, logical), 0u);
    // Scratch media are drawn in the order of the world's cartridges, so the first allocation must
    // take cartridge 0.
    const auto& first = world_.cartridges[0];
    // Drawing from scratch moves the cartridge itself into the pool, so the scratch pool goes from
    // 12 media to 11 while this pool counts one physical and one logical medium.
    EXPECT_ID(peekAt(first.physical).Info.PhysicalMedia.MediaPool, pool_);
    auto side = peekAt(first.sides[0]).Info.Partition;
    EXPECT_ID(side.LogicalMedia, logical);
    EXPECT_EQ(side.State, static_cast<DWORD>(NTMS_PARTSTATE_ALLOCATED));
    auto lm = peekAt(logical);
    EXPECT_EQ(lm.dwType, static_cast<DWORD>(NTMS_LOGICAL_MEDIA));
    EXPECT_ID(lm.Info.LogicalMedia.MediaPool, pool_);
    EXPECT_EQ(lm.Info.LogicalMedia.dwNumberOfPartitions, 1u);
    auto pool = peekAt(pool_).Info.MediaPool;
    EXPECT_EQ(pool.dwNumberOfPhysicalMedia, 1u);
    EXPECT_EQ(pool.dwNumberOfLogicalMedia, 1u);
    EXPECT_EQ(peekAt(free_).Info.MediaPool.dwNumberOfPhysicalMedia, 11u);

    // The rest of the scratch media, in order, then nothing.
    for (int i = 1; i < 12; ++i) {
        ASSERT_EQ(allocateNew(pool_, logical), 0u);
        EXPECT_ID(peekAt(logical).Info.LogicalMedia.MediaPool, pool_);
        EXPECT_ID(peekAt(world_.cartridges[i].sides[0]).Info.Partition.LogicalMedia, logical);
    }
    NTMS_GUID untouched = filledId(0xEE);
    // The id is set to a pattern first, which shows that a failed allocation does not write to it.
    logical = untouched;
    EXPECT_EQ(allocateNew(pool_, logical), static_cast<DWORD>(ERROR_MEDIA_UNAVAILABLE));
    EXPECT_ID(logical, untouched);
}

TEST_F(SimAllocation, NewVolumeCoversEverySideAndPrefersThePoolsOwnMedia)
{
    NTMS_GUID mo = rsmsim::addMediaType("MO", 2);
    NTMS_GUID moPool = rsmsim::addPool("Pools\\MO", NTMS_POOLTYPE_APPLICATION, &mo);
    rsmsim::CartridgeSpec spec;
    spec.library = world_.library;
    spec.mediaType = mo;
    rsmsim::addCartridge(spec); // into Free\MO
    // The pool's own cartridge is added after the scratch one, so choosing merely by age would
    // take the wrong one.
    spec.pool = moPool;
    auto own = rsmsim::addCartridge(spec);
    // The policy allows scratch, so it is preference and not a lack of choice that must lead to
    // the pool's own medium.
    setPolicies(moPool, NTMS_ALLOCATE_FROMSCRATCH, 0);

    NTMS_GUID logical{};
    ASSERT_EQ(allocateNew(moPool, logical), 0u);
    EXPECT_EQ(peekAt(logical).Info.LogicalMedia.dwNumberOfPartitions, 2u);
    for (const auto& side : own.sides)
        EXPECT_ID(peekAt(side).Info.Partition.LogicalMedia, logical);
    // The size goes in as room for 4 ids and comes back as 2, the sides of one cartridge in their
    // own order.
    DWORD size = 4;
    NTMS_GUID sides[4];
    ASSERT_EQ(EnumerateNtmsObject(session_, &logical, sides, &size, NTMS_PARTITION, 0), 0u);
    ASSERT_EQ(size, 2u);
    EXPECT_ID(sides[0], own.sides[0]);
    EXPECT_ID(sides[1], own.sides[1]);
}

TEST_F(SimAllocation, NamedSideIsDrawnFromImportButNotFromAnotherApplication)
{
    NTMS_GUID import = rsmsim::importPool(world_.mediaType);
    NTMS_GUID other = rsmsim::addPool("Other", NTMS_POOLTYPE_APPLICATION, &world_.mediaType);
    rsmsim::CartridgeSpec spec;
    spec.library = world_.library;
    spec.mediaType = world_.mediaType;
    spec.pool = import;
    auto imported = rsmsim::addCartridge(spec);
    spec.pool = other;
    auto foreign = rsmsim::addCartridge(spec);
    NTMS_GUID unknown = filledId(0x42);

    NTMS_GUID logical{};
    // The ids come in by value because the call needs pointers it may write through. The calls
    // share logical, which therefore holds the id from the last successful one.
    auto allocateSide = [&](NTMS_GUID pool, NTMS_GUID side) {
        return AllocateNtmsMedia(session_, &pool, &side, &logical, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr);
    };
    EXPECT_EQ(allocateSide(pool_, foreign.sides[0]), static_cast<DWORD>(ERROR_INVALID_MEDIA_POOL));
    EXPECT_EQ(allocateSide(unknown, imported.sides[0]), static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));
    EXPECT_EQ(allocateSide(pool_, unknown), static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));

    ASSERT_EQ(allocateSide(pool_, imported.sides[0]), 0u);
    // Naming the side draws its whole cartridge out of Import, so the medium changes pool and the
    // count of Import falls from 1 to 0.
    EXPECT_ID(peekAt(imported.physical).Info.PhysicalMedia.MediaPool, pool_);
    EXPECT_ID(peekAt(imported.sides[0]).Info.Partition.LogicalMedia, logical);
    EXPECT_EQ(peekAt(import).Info.MediaPool.dwNumberOfPhysicalMedia, 0u);
    // The cartridge now lies in the right pool, but its side is already allocated, so the error
    // differs from the one for a side in another application's pool.
    EXPECT_EQ(allocateSide(pool_, imported.sides[0]), static_cast<DWORD>(ERROR_MEDIA_UNAVAILABLE));

    // A scratch side named directly is drawn in the same way.
    ASSERT_EQ(allocateSide(pool_, world_.cartridges[5].sides[0]), 0u);
    EXPECT_ID(peekAt(world_.cartridges[5].physical).Info.PhysicalMedia.MediaPool, pool_);
}

TEST_F(SimAllocation, DeallocationFollowsThePoolsPolicy)
{
    // The first row sends its cartridge back to scratch, so the second row starts with an empty
    // pool as well and again has to draw from there.
    struct Case {
        DWORD deallocationPolicy;
        bool backToScratch;
    } cases[] = {{NTMS_DEALLOCATE_TOSCRATCH, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deallocationPolicy);
        setPolicies(pool_, NTMS_ALLOCATE_FROMSCRATCH, c.deallocationPolicy);
        NTMS_GUID logical{};
        ASSERT_EQ(allocateNew(pool_, logical), 0u);
        NTMS_GUID side{};
        DWORD size = 1;
        // The side and its cartridge are looked up before deallocation, since the logical id names
        // nothing afterwards. Room for one id is enough, as the cartridges drawn here have a
        // single side.
        ASSERT_EQ(EnumerateNtmsObject(session_, &logical, &side, &size, NTMS_PARTITION, 0), 0u);
        NTMS_GUID physical = peekAt(side).Info.Partition.PhysicalMedia;

        ASSERT_EQ(DeallocateNtmsMedia(session_, &logical, 0), 0u);
        EXPECT_EQ(rsmsim::objectType(logical), static_cast<DWORD>(NTMS_UNKNOWN));
        auto part = peekAt(side).Info.Partition;
        EXPECT_EQ(part.State, static_cast<DWORD>(NTMS_PARTSTATE_AVAILABLE));
        EXPECT_ID(part.LogicalMedia, rsmsim::kNullId);
        // In both cases the side is free again; the policy decides only where the cartridge ends
        // up, in scratch or still in the pool.
        EXPECT_ID(peekAt(physical).Info.PhysicalMedia.MediaPool, c.backToScratch ? free_ : pool_);
        EXPECT_EQ(peekAt(pool_).Info.MediaPool.dwNumberOfLogicalMedia, 0u);
        EXPECT_EQ(DeallocateNtmsMedia(session_, &logical, 0), static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));
    }
}

} // namespace

// The stand-in's allocation and deallocation: new volumes from the pool or
// from scratch by the pool's policy, one side per logical media, named sides
// from an Import pool, the operator request and time-out when there are no
// media, and deallocation back to scratch or into the pool by its policy.
#include "support/sim_fixture.h"

namespace {

// Fixture for the tests below. Each starts from the default world, whose twelve cartridges lie in
// the scratch pool free_, and adds pool_, an application pool of the same media type. pool_ is
// empty at first and has no policy that lets it draw from scratch, so a test that relies on such
// draws must call setPolicies first.
class SimAllocation : public SimDefaultWorldTest {
  protected:
    void SetUp() override
    {
        // The base set-up goes first because the next two lines read world_.mediaType.
        SimDefaultWorldTest::SetUp();
        free_ = rsmsim::freePool(world_.mediaType);
        pool_ = rsmsim::addPool("Pools", NTMS_POOLTYPE_APPLICATION, &world_.mediaType);
    }

    // Reads the pool's whole information and writes it back with the two policies changed, so the
    // pool's other settings return as they were read. The ASSERT leaves only this helper: a
    // refused change is recorded as a failure, but the calling test runs on.
    void setPolicies(const NTMS_GUID& pool, DWORD allocation, DWORD deallocation)
    {
        NTMS_OBJECTINFORMATIONA info = peekAt(pool);
        info.Info.MediaPool.AllocationPolicy = allocation;
        info.Info.MediaPool.DeallocationPolicy = deallocation;
        ASSERT_EQ(SetNtmsObjectInformationA(session_, const_cast<NTMS_GUID*>(&pool), &info), 0u);
    }

    DWORD allocate(const NTMS_GUID& pool, NTMS_GUID& logical,
                   DWORD options = NTMS_ALLOCATE_NEW | NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE)
    {
        return AllocateNtmsMedia(session_, const_cast<NTMS_GUID*>(&pool), nullptr, &logical, options, 1000, nullptr);
    }

    // A null pool puts the cartridge in the Free pool of its type, and a null library makes it an
    // offline medium.
    rsmsim::Cartridge addCartridge(const NTMS_GUID& mediaType, const NTMS_GUID& pool, const NTMS_GUID& library)
    {
        rsmsim::CartridgeSpec spec;
        spec.library = library;
        spec.mediaType = mediaType;
        spec.pool = pool;
        return rsmsim::addCartridge(spec);
    }

    NTMS_GUID free_{}, pool_{};
};

TEST_F(SimAllocation, NewVolumeComesFromScratchByThePoolsPolicy)
{
    NTMS_GUID logical{};
    // Twelve scratch media are free at this point; the refusal comes from the missing policy
    // alone, as the same call succeeds once NTMS_ALLOCATE_FROMSCRATCH is set.
    EXPECT_EQ(allocate(pool_, logical), static_cast<DWORD>(ERROR_MEDIA_UNAVAILABLE)); // no policy, no media

    setPolicies(pool_, NTMS_ALLOCATE_FROMSCRATCH, 0);
    ASSERT_EQ(allocate(pool_, logical), 0u);
    // Scratch media are drawn in the order of the world's cartridges, so the first draw must take
    // cartridge 0.
    const auto& first = world_.cartridges[0];
    // The draw moves the physical medium itself into the pool, not just a claim on it. The counts
    // below follow from that: one medium in pool_, and 12 - 1 = 11 left in Free.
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
        // Cartridge 0 is gone already, so the i-th draw matches cartridge i. After i = 11 both
        // Free and the pool's own sides are used up.
        ASSERT_EQ(allocate(pool_, logical), 0u);
        EXPECT_ID(peekAt(logical).Info.LogicalMedia.MediaPool, pool_);
        EXPECT_ID(peekAt(world_.cartridges[i].sides[0]).Info.Partition.LogicalMedia, logical);
    }
    // A medium that cannot be allocated leaves the null id.
    logical = filledId(0xEE);
    // The id was filled beforehand, so a null id afterwards proves that the failing call wrote it.
    EXPECT_EQ(allocate(pool_, logical), static_cast<DWORD>(ERROR_MEDIA_UNAVAILABLE));
    EXPECT_ID(logical, NTMS_GUID{});
    // With NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE a shortage neither troubles the operator nor waits.
    EXPECT_TRUE(rsmsim::operatorRequests().empty());
    EXPECT_TRUE(rsmsim::sleeps().empty());
}

// Without NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE RSM asks the operator for new
// media and waits out the time-out.
TEST_F(SimAllocation, WithNoMediaTheOperatorIsAskedAndTheTimeOutRunsOut)
{
    NTMS_GUID logical = filledId(0xEE);
    // pool_ has no media and no policy here, so this is a shortage even though Free is full.
    // Passing NTMS_ALLOCATE_NEW alone drops the error flag that allocate() sets by default.
    EXPECT_EQ(allocate(pool_, logical, NTMS_ALLOCATE_NEW), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_ID(logical, NTMS_GUID{});
    auto requests = rsmsim::operatorRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].type, static_cast<DWORD>(NTMS_OPREQ_NEWMEDIA));
    EXPECT_ID(requests[0].arg1, pool_);
    // One wait, as long as the time-out that allocate() passes.
    EXPECT_EQ(rsmsim::sleeps(), std::vector<DWORD>{1000});
    EXPECT_EQ(rsmsim::calls(rsmsim::Op::AllocateNtmsMedia).back().result, static_cast<DWORD>(ERROR_TIMEOUT));
}

// RSM allocates one side of a medium as a logical media.  NTMS_ALLOCATE_NEW
// keeps the other sides from other applications; NTMS_ALLOCATE_NEXT gives
// the next of them as a logical media of its own.
TEST_F(SimAllocation, SidesAreLogicalMediaOfTheirOwnAndThePoolsOwnMediaComeFirst)
{
    NTMS_GUID mo = rsmsim::addMediaType("MO", 2);
    NTMS_GUID moPool = rsmsim::addPool("Pools\\MO", NTMS_POOLTYPE_APPLICATION, &mo);
    // This scratch medium is added before the pool's own and the policy allows drawing it, so the
    // choice of own below shows that the pool's media come first and not merely the oldest.
    addCartridge(mo, rsmsim::kNullId, world_.library); // into Free\MO
    auto own = addCartridge(mo, moPool, world_.library);
    setPolicies(moPool, NTMS_ALLOCATE_FROMSCRATCH, 0);

    NTMS_GUID first{};
    ASSERT_EQ(allocate(moPool, first), 0u);
    EXPECT_EQ(peekAt(first).Info.LogicalMedia.dwNumberOfPartitions, 1u);
    EXPECT_ID(peekAt(own.sides[0]).Info.Partition.LogicalMedia, first);
    // Reserved is neither allocated nor available: the side is held for a later NTMS_ALLOCATE_NEXT
    // that starts from first.
    EXPECT_EQ(peekAt(own.sides[1]).Info.Partition.State, static_cast<DWORD>(NTMS_PARTSTATE_RESERVED));

    // Starts as a copy of first because the call reads the id and then overwrites it; first is
    // still needed below.
    NTMS_GUID next = first;
    ASSERT_EQ(allocate(moPool, next, NTMS_ALLOCATE_NEXT), 0u);
    EXPECT_FALSE(rsmsim::sameId(next, first));
    EXPECT_ID(peekAt(own.sides[1]).Info.Partition.LogicalMedia, next);
    // Room for four sides although one is expected, so a logical media that wrongly spanned more
    // sides would show in the count.
    DWORD size = 4;
    NTMS_GUID sides[4];
    ASSERT_EQ(EnumerateNtmsObject(session_, &next, sides, &size, NTMS_PARTITION, 0), 0u);
    ASSERT_EQ(size, 1u);
    EXPECT_ID(sides[0], own.sides[1]);
    // Both sides of the medium are taken now. The scratch medium in Free\MO is still there and the
    // policy allows it, yet NEXT stays on the medium it was given and does not draw another.
    NTMS_GUID none = first;
    EXPECT_EQ(allocate(moPool, none, NTMS_ALLOCATE_NEXT), static_cast<DWORD>(ERROR_MEDIA_UNAVAILABLE));

    // Given back whole, the medium's sides are all available again.
    ASSERT_EQ(DeallocateNtmsMedia(session_, &first, 0), 0u);
    // The second side must be given back as well before the loop can expect both to be available.
    ASSERT_EQ(DeallocateNtmsMedia(session_, &next, 0), 0u);
    for (const auto& side : own.sides)
        EXPECT_EQ(peekAt(side).Info.Partition.State, static_cast<DWORD>(NTMS_PARTSTATE_AVAILABLE));
}

TEST_F(SimAllocation, OfflineMediaAreNotAllocated)
{
    setPolicies(pool_, NTMS_ALLOCATE_FROMSCRATCH, 0);
    // Being in pool_, this medium would come before any scratch medium if it were in a library.
    auto offline = addCartridge(world_.mediaType, pool_, rsmsim::kNullId);
    NTMS_GUID logical{};
    ASSERT_EQ(allocate(pool_, logical), 0u);
    EXPECT_ID(peekAt(world_.cartridges[0].sides[0]).Info.Partition.LogicalMedia, logical); // drawn from scratch
    NTMS_GUID side = offline.sides[0];
    EXPECT_EQ(AllocateNtmsMedia(session_, &pool_, &side, &logical, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr),
              static_cast<DWORD>(ERROR_MEDIA_OFFLINE));
}

TEST_F(SimAllocation, NamedSideIsDrawnFromImportButNotFromAnotherApplication)
{
    // This test sets no policies: a side that is named is drawn from Import or from Free without
    // NTMS_ALLOCATE_FROMSCRATCH, which an unnamed draw from scratch needs.
    NTMS_GUID import = rsmsim::importPool(world_.mediaType);
    NTMS_GUID other = rsmsim::addPool("Other", NTMS_POOLTYPE_APPLICATION, &world_.mediaType);
    auto imported = addCartridge(world_.mediaType, import, world_.library);
    auto foreign = addCartridge(world_.mediaType, other, world_.library);

    NTMS_GUID logical{};
    // The ids are taken by value because the call wants pointers to ids that are not const. Every
    // call writes to the same logical.
    auto allocateSide = [&](NTMS_GUID pool, NTMS_GUID side) {
        return AllocateNtmsMedia(session_, &pool, &side, &logical, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr);
    };
    ASSERT_EQ(allocateSide(pool_, imported.sides[0]), 0u);
    EXPECT_ID(peekAt(imported.physical).Info.PhysicalMedia.MediaPool, pool_);
    EXPECT_ID(peekAt(imported.sides[0]).Info.Partition.LogicalMedia, logical);
    EXPECT_EQ(peekAt(import).Info.MediaPool.dwNumberOfPhysicalMedia, 0u);
    // The medium is in pool_ by now, but its side is allocated already, and one side cannot carry
    // a second logical media.
    EXPECT_EQ(allocateSide(pool_, imported.sides[0]), static_cast<DWORD>(ERROR_MEDIA_UNAVAILABLE));

    // A scratch side named directly is drawn in the same way.
    ASSERT_EQ(allocateSide(pool_, world_.cartridges[5].sides[0]), 0u);
    EXPECT_ID(peekAt(world_.cartridges[5].physical).Info.PhysicalMedia.MediaPool, pool_);
    // The side itself is free; it is the pool it lies in that makes the request wrong, hence a
    // pool error and not a media error.
    EXPECT_EQ(allocateSide(pool_, foreign.sides[0]), static_cast<DWORD>(ERROR_INVALID_MEDIA_POOL));
}

// What the reference documents for pools and media that are not there or
// not to be allocated from.
TEST_F(SimAllocation, RefusalsNameTheObjectThatIsWrong)
{
    NTMS_GUID unknown = filledId(0x42);
    NTMS_GUID side = world_.cartridges[0].sides[0];
    // A null partition means that no side is named. Options of 0 go with the cases that name one.
    struct Case {
        const char* name;
        NTMS_GUID pool;
        const NTMS_GUID* partition;
        DWORD options;
        DWORD expected;
    } cases[] = {
        {"no such pool", unknown, nullptr, NTMS_ALLOCATE_NEW, ERROR_INVALID_MEDIA_POOL},
        {"Free is no application pool", free_, nullptr, NTMS_ALLOCATE_NEW, ERROR_INVALID_MEDIA_POOL},
        {"Free, a side named", free_, &side, 0, ERROR_INVALID_MEDIA_POOL},
        {"no such side", pool_, &unknown, 0, ERROR_INVALID_MEDIA},
        {"next of no logical media", pool_, nullptr, NTMS_ALLOCATE_NEXT, ERROR_INVALID_MEDIA},
    };
    for (const Case& c : cases) {
        NTMS_GUID pool = c.pool;
        NTMS_GUID partition = c.partition ? *c.partition : rsmsim::kNullId;
        // An id that names no object, which the NTMS_ALLOCATE_NEXT case needs as its starting
        // point.
        NTMS_GUID logical = unknown;
        EXPECT_EQ(
            AllocateNtmsMedia(session_, &pool, c.partition ? &partition : nullptr, &logical, c.options, 0, nullptr),
            c.expected)
            << c.name;
    }
    // No case sets the error flag, so a refusal mistaken for a shortage would have left an
    // operator request here.
    EXPECT_TRUE(rsmsim::operatorRequests().empty());
    EXPECT_EQ(peekAt(side).Info.Partition.State, static_cast<DWORD>(NTMS_PARTSTATE_AVAILABLE));
}

TEST_F(SimAllocation, DeallocationFollowsThePoolsPolicy)
{
    // The cases share one pool and their order matters: the first returns its medium to Free and
    // leaves pool_ empty, so the second draws from scratch again and then keeps its medium.
    struct Case {
        DWORD deallocationPolicy;
        bool backToScratch;
    } cases[] = {{NTMS_DEALLOCATE_TOSCRATCH, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deallocationPolicy);
        setPolicies(pool_, NTMS_ALLOCATE_FROMSCRATCH, c.deallocationPolicy);
        NTMS_GUID logical{};
        ASSERT_EQ(allocate(pool_, logical), 0u);
        // The side must be looked up before the deallocation, since the logical id names nothing
        // afterwards.
        NTMS_GUID side{};
        DWORD size = 1;
        ASSERT_EQ(EnumerateNtmsObject(session_, &logical, &side, &size, NTMS_PARTITION, 0), 0u);
        NTMS_GUID physical = peekAt(side).Info.Partition.PhysicalMedia;

        ASSERT_EQ(DeallocateNtmsMedia(session_, &logical, 0), 0u);
        EXPECT_EQ(rsmsim::objectType(logical), static_cast<DWORD>(NTMS_UNKNOWN));
        auto part = peekAt(side).Info.Partition;
        EXPECT_EQ(part.State, static_cast<DWORD>(NTMS_PARTSTATE_AVAILABLE));
        EXPECT_ID(part.LogicalMedia, rsmsim::kNullId);
        // The policy decides only where the medium goes; the side becomes available and the
        // logical media ends in both cases.
        EXPECT_ID(peekAt(physical).Info.PhysicalMedia.MediaPool, c.backToScratch ? free_ : pool_);
        EXPECT_EQ(peekAt(pool_).Info.MediaPool.dwNumberOfLogicalMedia, 0u);
        // A second deallocation of the same id is refused, as the id no longer names a logical
        // media.
        EXPECT_EQ(DeallocateNtmsMedia(session_, &logical, 0), static_cast<DWORD>(ERROR_INVALID_MEDIA));
    }
}

// A medium in a drive is in use: it is not given back until it has left the
// drive.
TEST_F(SimAllocation, MediumInADriveIsBusyUntilDismounted)
{
    NTMS_GUID logical{};
    NTMS_GUID side = world_.cartridges[0].sides[0];
    ASSERT_EQ(AllocateNtmsMedia(session_, &pool_, &side, &logical, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr), 0u);
    NTMS_GUID drive{};
    ASSERT_EQ(MountNtmsMedia(session_, &logical, &drive, 1, NTMS_MOUNT_READ, 0, 0, nullptr), 0u);
    EXPECT_EQ(DeallocateNtmsMedia(session_, &logical, 0), static_cast<DWORD>(ERROR_BUSY));
    // A deferred dismount succeeds but leaves the medium where it is, so the deallocation after it
    // is still refused.
    ASSERT_EQ(DismountNtmsMedia(session_, &logical, 1, NTMS_DISMOUNT_DEFERRED), 0u);
    EXPECT_EQ(DeallocateNtmsMedia(session_, &logical, 0), static_cast<DWORD>(ERROR_BUSY)); // still in the drive
    // Without the deferred option the medium leaves the drive, which is what frees it for
    // deallocation.
    ASSERT_EQ(DismountNtmsMedia(session_, &logical, 1, 0), 0u);
    EXPECT_EQ(DeallocateNtmsMedia(session_, &logical, 0), 0u);
}

} // namespace

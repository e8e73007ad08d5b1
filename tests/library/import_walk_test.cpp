// The import walks: the reclaim walk through the application's Import pool
// beside the library pools (with a move into the request pool), and the walk
// through RSM's top-level Import pool (without one).
//
//   Pools, ImportWalkTest       the instance's pools and the fixture
//   Reclaim...                  the walk through the application's Import pool
//   BothWalks...                what the two walks share: the enlarged lists
//   TopImport...                the walk through RSM's top-level Import pool
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/volume_world.h"
#include "support/world.h"
#include "volume/import_walk.h"

namespace {

using rsmsim::Op;
using rsmsim::sameId;

// The tests expect this value unchanged as the timeout recorded for AllocateNtmsMedia, so a walk
// that scaled, shortened or dropped the caller's limit would fail the comparison with
// allocate.timeout.
constexpr DWORD kTlim = 3000;

// The instance's pools without the Import pool; each test adds the import
// pools it needs.
struct Pools {
    // All four ids are zero until rebuild() fills them. instance is the pool Pools\Main, the
    // parent that the reclaim walk lists, and library is its child LIB1, which a request names as
    // its target pool.
    NTMS_GUID lto{}, dlt{}, instance{}, library{};

    // Without further arguments this adds an application pool with no media type, which is what a
    // grouping level such as Pools\Main\Import needs. A pool that holds media passes the address
    // of its media type, because the walks choose the media pool by that type.
    NTMS_GUID add(const std::string& path, const NTMS_GUID* mediaType = nullptr,
                  DWORD poolType = NTMS_POOLTYPE_APPLICATION) const
    {
        return rsmsim::addPool(path, poolType, mediaType);
    }
    // The cartridge is LTO whatever pool is given, so a test that needs other media calls
    // addCartridgeOf() itself. One label stands for one side: {"VOL001"} gives a cartridge whose
    // only side is sides[0].
    rsmsim::Cartridge volume(const NTMS_GUID& pool, const std::vector<std::string>& labels) const
    {
        return addCartridgeOf(lto, pool, labels);
    }
};

// Each test runs against one simulated RSM instance, the request in ext_ and the ids in pools_.
// The order is fixed: rebuild() makes a new world, the test adds import pools and volumes, arms
// faults, and only then calls reclaim() or fromTopImport(). Tests driven by a table call rebuild()
// again for each case, so pools, media and the ids written into ext_ do not leak from one case to
// the next.
class ImportWalkTest : public LibraryTest {
  public:
    // The base fixture is set up first, and tracing is on before any walk runs because several
    // tests compare trace lines. The closing rebuild() lets a test start with a ready request
    // without calling it itself.
    void SetUp() override
    {
        LibraryTest::SetUp();
        initialize();
        traceOn();
        rebuild();
    }

    // A fresh stand-in with the library pool of the request.
    void rebuild()
    {
        // The reset comes before everything else, since ids handed out before it belong to the old
        // world. That is also why pools_ and ext_ are replaced as a whole just below instead of
        // being patched.
        rsmsim::reset();
        pools_ = Pools{};
        pools_.lto = rsmsim::addMediaType("LTO");
        pools_.dlt = rsmsim::addMediaType("DLT");
        rsmsim::addPool("Pools");
        pools_.instance = rsmsim::addPool("Pools\\Main");
        pools_.library = rsmsim::addPool("Pools\\Main\\LIB1", NTMS_POOLTYPE_APPLICATION, &pools_.lto);
        ext_ = RsmExt{};
        ext_.session = openSession();
        ext_.mediaPool = pools_.library;
        // The three ids get distinct fill patterns, so a later comparison can tell an id the walk
        // wrote from one it left alone. On success all three must have changed to the ids of the
        // volume found; after an early failure PMID and partId must still hold 0x22 and 0x33.
        ext_.LMID = filledId(0x11);
        ext_.PMID = filledId(0x22);
        ext_.partId = filledId(0x33);
        // The request is in lower case while the tests label their media VOL002, so each
        // successful walk also shows that the volume name is compared without regard to case.
        setVolser("vol002");
    }

    // The application's Import pool and its LTO media import pool.
    NTMS_GUID addImportPools(const std::string& importName = "Import")
    {
        // import_ and importLto_ are not cleared by rebuild(). They are valid only once this
        // method, or a case that assigns them itself, has run in the current world; a fault aimed
        // at them earlier would carry an id from the previous one.
        import_ = pools_.add("Pools\\Main\\" + importName);
        importLto_ = pools_.add("Pools\\Main\\" + importName + "\\LTO", &pools_.lto);
        return importLto_;
    }

    // More top-level pools than the first list of the top walk holds.
    void addTopPools(int count) const
    {
        // The first list holds 50 entries. A count of 60 passes that limit on its own, however
        // many top-level pools the simulated RSM already has.
        for (int i = 0; i < count; ++i)
            pools_.add("Top" + std::to_string(i));
    }

    // snprintf bounds the copy by the size of the field and ends it with a null, so a longer name
    // is cut instead of running into the next member.
    void setVolser(const std::string& volser) { std::snprintf(ext_.volser, sizeof ext_.volser, "%s", volser.c_str()); }

    // Clearing the call log first means that calls() afterwards holds this walk alone, without the
    // calls that built the world. notFound is set to -1, overriding whatever the test put there,
    // so an expected 0 or 1 proves that the walk wrote the flag itself.
    int reclaim(RsmStatus& status, int& notFound)
    {
        rsmsim::clearCalls();
        notFound = -1;
        return rsmAllocateFromVRXImport(&ext_, kTlim, &notFound, &status);
    }
    // Same preparation as reclaim(), so the two walks can be run by the same test and compared on
    // equal terms. Only the function under test differs.
    int fromTopImport(RsmStatus& status, int& notFound)
    {
        rsmsim::clearCalls();
        notFound = -1;
        return rsmAllocateFromImport(&ext_, kTlim, &notFound, &status);
    }

    // Holds for a walk that ended before it matched a volume. PMID and partId are written together
    // on a match, so it must not be used for failures of the move or the allocation, where both
    // already name the side found.
    void expectSideUntouched(const std::string& context) const
    {
        EXPECT_TRUE(sameId(ext_.PMID, filledId(0x22))) << context;
        EXPECT_TRUE(sameId(ext_.partId, filledId(0x33))) << context;
    }

    Pools pools_;
    NTMS_GUID import_{}, importLto_{};
    RsmExt ext_{};
};

// The complete path on success, checked three ways: the ids and pools left behind, the exact
// sequence of RSM calls, and the trace. The other volume stands first in the pool, so the walk has
// to read past a side that does not match and must leave that medium where it was.
TEST_F(ImportWalkTest, ReclaimMovesTheVolumeIntoTheRequestPoolAndAllocatesIt)
{
    addImportPools();
    rsmsim::Cartridge other = pools_.volume(importLto_, {"VOL001"});
    rsmsim::Cartridge wanted = pools_.volume(importLto_, {"VOL002"});
    RsmStatus status = sentinelStatus();
    int notFound = 0;
    ASSERT_EQ(reclaim(status, notFound), RSM_SUCCESS);
    EXPECT_EQ(notFound, 0);
    EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, 319));
    EXPECT_TRUE(sameId(ext_.partId, wanted.sides[0]));
    EXPECT_TRUE(sameId(ext_.PMID, wanted.physical));
    EXPECT_TRUE(sameId(ext_.LMID, volumes::logicalMediaOf(wanted.sides[0])));
    // The medium itself has changed pools, not only the request's ids. The next line guards the
    // opposite mistake, moving the neighbour or the whole pool.
    EXPECT_TRUE(sameId(volumes::poolOf(wanted.physical), pools_.library));
    EXPECT_TRUE(sameId(volumes::poolOf(other.physical), importLto_));

    struct Expected {
        Op op;
        NTMS_GUID object;
        DWORD type;
        DWORD capacity;
    };
    // The library pool is read twice: first as the request's pool, which leads to its parent, then
    // as the first entry of the parent's list. The capacities show how each list is sized: 50 for
    // the parent's pools, 1 for the single media pool that Import reports, and 4 for the
    // partitions, from two media plus 2.
    const Expected expected[] = {
        {Op::GetNtmsObjectInformation, pools_.library, NTMS_MEDIA_POOL, 0},
        {Op::EnumerateNtmsObject, pools_.instance, NTMS_MEDIA_POOL, 50},
        {Op::GetNtmsObjectInformation, pools_.library, NTMS_MEDIA_POOL, 0},
        {Op::GetNtmsObjectInformation, import_, NTMS_MEDIA_POOL, 0},
        {Op::EnumerateNtmsObject, import_, NTMS_MEDIA_POOL, 1},
        {Op::GetNtmsObjectInformation, importLto_, NTMS_MEDIA_POOL, 0},
        {Op::EnumerateNtmsObject, importLto_, NTMS_PARTITION, 4},
        {Op::GetNtmsObjectInformation, other.sides[0], NTMS_PARTITION, 0},
        {Op::GetNtmsObjectInformation, wanted.sides[0], NTMS_PARTITION, 0},
    };
    auto calls = rsmsim::calls();
    // This has to be an ASSERT, since the loop and the two lookups after it index the vector
    // without further checks. The 2 stands for the move and the allocation, which carry a second
    // id and are checked separately below.
    ASSERT_EQ(calls.size(), std::size(expected) + 2);
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(calls[i].op, expected[i].op) << i;
        EXPECT_TRUE(calls[i].hasObject) << i;
        EXPECT_TRUE(sameId(calls[i].object, expected[i].object)) << i;
        EXPECT_EQ(calls[i].type, expected[i].type) << i;
        // Capacity and options are compared for listings only, and the structure size for reads
        // only; the capacity 0 in the rows for reads is a filler that is not compared.
        if (expected[i].op == Op::EnumerateNtmsObject) {
            EXPECT_EQ(calls[i].capacity, expected[i].capacity) << i;
            EXPECT_EQ(calls[i].options, 0u) << i;
        } else {
            EXPECT_EQ(calls[i].size, 896u) << i;
        }
    }
    // The move names the physical medium while the allocation names the side, so the two ids are
    // not interchangeable. The order matters too: the allocation is made in the library pool,
    // where the medium lies only after the move.
    const rsmsim::Call& move = calls[std::size(expected)];
    EXPECT_EQ(move.op, Op::MoveToNtmsMediaPool);
    EXPECT_TRUE(sameId(move.object, wanted.physical));
    EXPECT_TRUE(sameId(move.second, pools_.library));
    const rsmsim::Call& allocate = calls.back();
    EXPECT_EQ(allocate.op, Op::AllocateNtmsMedia);
    EXPECT_TRUE(sameId(allocate.object, pools_.library));
    EXPECT_TRUE(allocate.hasSecond);
    EXPECT_TRUE(sameId(allocate.second, wanted.sides[0]));
    EXPECT_EQ(allocate.options, static_cast<DWORD>(NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE));
    EXPECT_EQ(allocate.timeout, kTlim);

    std::string session = handleText(ext_.session);
    // The LMID line near the end is expected with the id that ext_ holds after the walk. It
    // therefore has to be traced once the allocation has returned; traced earlier it would show
    // the 0x11 fill from rebuild().
    std::vector<std::string> trace = {
        "Entering rsmAllocateFromVRXImport for session " + session + ", volume vol002",
        guidLine("&extP -> mediaPool", pools_.library),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call EnumerateNtmsObject for GUIDs of top level media pools.",
        "Fn=EnumerateNtmsObject, list_size=2, rc=0",
        "Call GetNtmsObjectInformation search the VRX pools i=0.",
        guidLine("&list[i]", pools_.library),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call GetNtmsObjectInformation search the VRX pools i=1.",
        guidLine("&list[i]", import_),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call EnumerateNtmsObject for GUIDs of media level media pools.",
        "Fn=EnumerateNtmsObject, no_pools=1, rc=0",
        "Call GetNtmsObjectInformation search the media pool i=0.",
        guidLine("&(list[i])", importLto_),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call EnumerateNtmsObject for GUIDs for media in the pool.",
        "Fn=EnumerateNtmsObject, mediano=2, rc=0",
        "Call GetNtmsObjectInformation search each partition i=0.",
        guidLine("&(list[i])", other.sides[0]),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call GetNtmsObjectInformation search each partition i=1.",
        guidLine("&(list[i])", wanted.sides[0]),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call MoveToNtmsMediaPool move the volume to the library pool",
        guidLine("&extP -> PMID", wanted.physical),
        guidLine("&extP -> mediaPool", pools_.library),
        "Fn=MoveToNtmsMediaPool, rc=0",
        "Call AllocateNtmsMedia allocate volume within the library pool",
        guidLine("&extP -> mediaPool", pools_.library),
        guidLine("&extP -> partId", wanted.sides[0]),
        guidLine("&extP -> LMID", ext_.LMID),
        "Fn=AllocateNtmsMedia, rc=0",
    };
    auto messages = traceMessages();
    // The log may hold messages from before the walk, so only its tail is compared. The size check
    // protects the iterator arithmetic in the next line, which would otherwise step in front of
    // begin().
    ASSERT_GE(messages.size(), trace.size());
    EXPECT_EQ(std::vector<std::string>(messages.end() - static_cast<long>(trace.size()), messages.end()), trace);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

// Pools that qualify although they are not the first or not spelt alike.
TEST_F(ImportWalkTest, ReclaimFindsTheImportPoolByNameAndTheMediaPoolByType)
{
    struct Case {
        const char* name;
        std::function<void(ImportWalkTest&)> build;
        // The number of media pools the walk must read before it settles on one. With DLT added
        // ahead of LTO it reads both, so 2 is expected; a walk that took the first pool regardless
        // of type would stop at 1.
        size_t mediaPoolReads;
    };
    const Case cases[] = {
        {"IMPORT in upper case", [](ImportWalkTest& t) { t.pools_.volume(t.addImportPools("IMPORT"), {"VOL002"}); }, 1},
        {"the request's media type second",
         [](ImportWalkTest& t) {
             t.import_ = t.pools_.add("Pools\\Main\\Import");
             t.pools_.add("Pools\\Main\\Import\\DLT", &t.pools_.dlt);
             t.importLto_ = t.pools_.add("Pools\\Main\\Import\\LTO", &t.pools_.lto);
             t.pools_.volume(t.importLto_, {"VOL002"});
         },
         2},
    };
    for (const Case& c : cases) {
        rebuild();
        c.build(*this);
        // Taken after the world is built and before the walk, so that messages from earlier cases
        // are not counted with this one.
        size_t traced = traceMessages().size();
        RsmStatus status = sentinelStatus();
        int notFound = 0;
        EXPECT_EQ(reclaim(status, notFound), RSM_SUCCESS) << c.name;
        EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, 319)) << c.name;
        auto messages = traceMessages();
        size_t reads = 0;
        // rfind with position 0 can match only at the start of the message, which makes it a
        // prefix test. The index after "i=" is left open, so each pool read counts once whatever
        // its number.
        for (size_t i = traced; i < messages.size(); ++i)
            if (messages[i].rfind("Call GetNtmsObjectInformation search the media pool i=", 0) == 0) ++reads;
        EXPECT_EQ(reads, c.mediaPoolReads) << c.name;
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0) << c.name;
    }
}

// The volume is not in the searched pools: 3, with the not-found flag, and
// no move or allocation.
TEST_F(ImportWalkTest, ReclaimReportsAVolumeThatIsNotThere)
{
    struct Case {
        const char* name;
        std::function<void(ImportWalkTest&)> build;
        // Not always "item not found": when Import has no media pools, or the media pool has no
        // media, the status keeps the name of the last call, which succeeded with rc 0. The
        // location is then what tells the reason, 309 or 312.
        const char* funcName;
        DWORD rc;
        DWORD location;
    };
    const Case cases[] = {
        {"parent lists no pool",
         [](ImportWalkTest& t) {
             t.pools_.volume(t.addImportPools(), {"VOL002"});
             // The volume does exist in Import\LTO here. Only the first listing of the parent is
             // made to come back empty, so the result depends on the empty list and not on a
             // missing volume.
             rsmsim::injectEmptyListing(1, &t.pools_.instance);
         },
         "item not found", 0, 305},
        {"no pool named Import", [](ImportWalkTest& t) { t.pools_.volume(t.addImportPools("Imports"), {"VOL002"}); },
         "item not found", 0, 307},
        {"Import pool without media pools", [](ImportWalkTest& t) { t.import_ = t.pools_.add("Pools\\Main\\Import"); },
         "EnumerateNtmsObject", 0, 309},
        {"no media pool of the request's type",
         [](ImportWalkTest& t) {
             t.pools_.add("Pools\\Main\\Import");
             NTMS_GUID dlt = t.pools_.add("Pools\\Main\\Import\\DLT", &t.pools_.dlt);
             // The label matches the request, but the cartridge is of the wrong type and lies in a
             // DLT pool. The walk must give up at 313 without looking at the sides in it.
             addCartridgeOf(t.pools_.dlt, dlt, {"VOL002"});
         },
         "item not found", 0, 313},
        {"media pool without media", [](ImportWalkTest& t) { t.addImportPools(); }, "GetNtmsObjectInformation", 0, 312},
        {"volume in the second pool of the type",
         [](ImportWalkTest& t) {
             t.pools_.volume(t.addImportPools(), {"VOL001"});
             // The first LTO pool holds only VOL001, and the walk does not go on to LTO2 although
             // the volume is there. Location 317 shows that it searched one pool's sides to the
             // end and stopped.
             NTMS_GUID second = t.pools_.add("Pools\\Main\\Import\\LTO2", &t.pools_.lto);
             t.pools_.volume(second, {"VOL002"});
         },
         "item not found", 0, 317},
        {"other volumes only",
         [](ImportWalkTest& t) {
             // VOL0022 begins with the requested name, so a comparison limited to the length of
             // vol002 would accept it by mistake.
             t.pools_.volume(t.addImportPools(), {"VOL001", "VOL0022"});
         },
         "item not found", 0, 317},
    };
    for (const Case& c : cases) {
        rebuild();
        c.build(*this);
        RsmStatus status = sentinelStatus();
        int notFound = 0;
        EXPECT_EQ(reclaim(status, notFound), RSM_MEDIA_UNAVAILABLE) << c.name;
        EXPECT_EQ(notFound, 1) << c.name;
        EXPECT_TRUE(statusIs(status, c.funcName, c.rc, c.location)) << c.name;
        EXPECT_TRUE(rsmsim::calls(Op::MoveToNtmsMediaPool).empty()) << c.name;
        EXPECT_TRUE(rsmsim::calls(Op::AllocateNtmsMedia).empty()) << c.name;
        expectSideUntouched(c.name);
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0) << c.name;
    }

    // A pool without media is not listed.
    rebuild();
    // The last walk's calls are still needed after it returns, and the cases above check only
    // status and flag. This world is therefore built once more to show that location 312 is
    // reached without asking RSM for partitions at all.
    addImportPools();
    RsmStatus status = sentinelStatus();
    int notFound = 0;
    reclaim(status, notFound);
    for (const auto& call : rsmsim::calls(Op::EnumerateNtmsObject))
        EXPECT_NE(call.type, static_cast<DWORD>(NTMS_PARTITION));
}

// Every other failure ends the walk at its step without the not-found flag.
TEST_F(ImportWalkTest, ReclaimStopsAtTheFirstFailure)
{
    struct Case {
        const char* name;
        // Runs last, once pools and volume exist, because the faults are aimed at ids from the
        // current world. The number in each fault counts matching calls, so 1 hits the first
        // listing or read of that object and 2 the repeat with an enlarged list.
        std::function<void(ImportWalkTest&)> arrange; // after the world with VOL002 in Import\LTO
        int code;
        const char* funcName;
        DWORD rc;
        DWORD location;
    };
    const Case cases[] = {
        {"request pool unreadable",
         [](ImportWalkTest& t) {
             // The library pool is read twice in a walk. Failing the first read hits the lookup of
             // the request's pool, hence location 300 with RSM_ALLOCATE_FAILED; an unreadable
             // entry in the parent's list gives 306 with RSM_MOUNT_FAILED instead.
             rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1, &t.pools_.library);
         },
         RSM_ALLOCATE_FAILED, "GetNtmsObjectInformation", 4313, 300},
        {"parent's pools, out of memory",
         [](ImportWalkTest& t) {
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_NOT_ENOUGH_MEMORY, 1, &t.pools_.instance);
         },
         RSM_OUT_OF_MEMORY, "EnumerateNtmsObject", 8, 302},
        {"parent's pools, other error",
         [](ImportWalkTest& t) {
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_DATABASE_FAILURE, 1, &t.pools_.instance);
         },
         RSM_MOUNT_FAILED, "EnumerateNtmsObject", 4313, 302},
        {"parent's pool unreadable",
         [](ImportWalkTest& t) {
             rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1, &t.import_);
         },
         RSM_MOUNT_FAILED, "GetNtmsObjectInformation", 4313, 306},
        {"media pools, error",
         [](ImportWalkTest& t) { rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_DATABASE_FAILURE, 1, &t.import_); },
         RSM_MOUNT_FAILED, "EnumerateNtmsObject", 4313, 309},
        {"media pool unreadable",
         [](ImportWalkTest& t) {
             rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1, &t.importLto_);
         },
         RSM_MOUNT_FAILED, "GetNtmsObjectInformation", 4313, 312},
        {"partitions, out of memory",
         [](ImportWalkTest& t) {
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_NOT_ENOUGH_MEMORY, 1, &t.importLto_);
         },
         RSM_OUT_OF_MEMORY, "EnumerateNtmsObject", 8, 315},
        {"first list", [](ImportWalkTest&) { rsmsim::failLocalAlloc(1); }, RSM_OUT_OF_MEMORY, "LocalAlloc", 0, 301},
        {"enlarged list of the parent's pools",
         [](ImportWalkTest& t) {
             // With LIB1 and Import the parent then has more than 60 pools, so the first list of
             // 50 is too small and a larger one is needed. That makes the enlarged list the second
             // LocalAlloc of the walk; without these pools the second would be the media pool
             // list.
             for (int i = 0; i < 60; ++i)
                 t.pools_.add("Pools\\Main\\P" + std::to_string(i));
             rsmsim::failLocalAlloc(2);
         },
         RSM_OUT_OF_MEMORY, "LocalAlloc", 0, 303},
        {"enlarged list of the parent's pools, out of memory",
         [](ImportWalkTest& t) {
             for (int i = 0; i < 60; ++i)
                 t.pools_.add("Pools\\Main\\P" + std::to_string(i));
             // The same error gives different codes at the two listings. Running out of memory on
             // the first is RSM_OUT_OF_MEMORY at 302, but on the repeat it is RSM_MOUNT_FAILED at
             // 304, with rc 8 kept in the status.
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_NOT_ENOUGH_MEMORY, 2, &t.pools_.instance);
         },
         RSM_MOUNT_FAILED, "EnumerateNtmsObject", 8, 304},
        {"media pool list", [](ImportWalkTest&) { rsmsim::failLocalAlloc(2); }, RSM_OUT_OF_MEMORY, "LocalAlloc", 0,
         308},
        {"enlarged media pool list",
         [](ImportWalkTest& t) {
             // The Import pool reports one child when read and has two when listed.
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_INSUFFICIENT_BUFFER, 1, &t.import_);
             // Allocations are counted across the walk: the parent's list, the media pool list,
             // then its enlarged copy as the third. In the partition list case below nothing is
             // enlarged, so the third allocation is the partition list and the location is 314
             // instead of 310.
             rsmsim::failLocalAlloc(3);
         },
         RSM_OUT_OF_MEMORY, "LocalAlloc", 0, 310},
        {"enlarged media pool list, error",
         [](ImportWalkTest& t) {
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_INSUFFICIENT_BUFFER, 1, &t.import_);
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_DATABASE_FAILURE, 2, &t.import_);
         },
         RSM_MOUNT_FAILED, "EnumerateNtmsObject", 4313, 311},
        {"partition list", [](ImportWalkTest&) { rsmsim::failLocalAlloc(3); }, RSM_OUT_OF_MEMORY, "LocalAlloc", 0, 314},
        {"move refused: unavailable",
         [](ImportWalkTest&) { rsmsim::injectFault(Op::MoveToNtmsMediaPool, ERROR_MEDIA_UNAVAILABLE, 1); },
         RSM_MEDIA_UNAVAILABLE, "MoveToNtmsMediaPool", 4308, 318},
        {"move timed out", [](ImportWalkTest&) { rsmsim::injectFault(Op::MoveToNtmsMediaPool, ERROR_TIMEOUT, 1); },
         RSM_TIMEOUT, "MoveToNtmsMediaPool", 1460, 318},
        {"move failed otherwise",
         [](ImportWalkTest&) { rsmsim::injectFault(Op::MoveToNtmsMediaPool, ERROR_DATABASE_FAILURE, 1); },
         RSM_ACCESS_FAILED, "MoveToNtmsMediaPool", 4313, 318},
        {"allocation timed out", [](ImportWalkTest&) { rsmsim::injectFault(Op::AllocateNtmsMedia, ERROR_TIMEOUT, 1); },
         RSM_TIMEOUT, "AllocateNtmsMedia", 1460, 319},
        {"allocation refused: invalid media",
         [](ImportWalkTest&) { rsmsim::injectFault(Op::AllocateNtmsMedia, ERROR_INVALID_MEDIA, 1); },
         RSM_MEDIA_UNAVAILABLE, "AllocateNtmsMedia", 4300, 319},
        {"allocation out of memory",
         [](ImportWalkTest&) { rsmsim::injectFault(Op::AllocateNtmsMedia, ERROR_NOT_ENOUGH_MEMORY, 1); },
         RSM_OUT_OF_MEMORY, "AllocateNtmsMedia", 8, 319},
    };
    for (const Case& c : cases) {
        rebuild();
        addImportPools();
        pools_.add("Pools\\Main\\Import\\LTO-spare", &pools_.lto); // a second media pool, never searched
        rsmsim::Cartridge wanted = pools_.volume(importLto_, {"VOL002"});
        c.arrange(*this);
        RsmStatus status = sentinelStatus();
        int notFound = 0;
        EXPECT_EQ(reclaim(status, notFound), c.code) << c.name;
        // The flag stays 0 even where the code is RSM_MEDIA_UNAVAILABLE, as after a refused move
        // or allocation. A caller needs both values: the code alone does not tell a volume that is
        // missing from one that RSM would not hand over.
        EXPECT_EQ(notFound, 0) << c.name;
        EXPECT_TRUE(statusIs(status, c.funcName, c.rc, c.location)) << c.name;

        // The side is written as soon as it is found; the medium stays where
        // the last successful step left it.
        bool sideFound = c.location >= 318;
        if (sideFound) {
            EXPECT_TRUE(sameId(ext_.partId, wanted.sides[0])) << c.name;
            EXPECT_TRUE(sameId(ext_.PMID, wanted.physical)) << c.name;
        } else {
            expectSideUntouched(c.name);
        }
        // Only a failed allocation leaves the medium in the library pool, as the move before it is
        // not undone. A move that timed out gives 318: the side is known, the medium is still in
        // Import\LTO and no allocation was tried. At 319 the medium is in LIB1 and one allocation
        // was made.
        bool moved = c.location == 319;
        EXPECT_TRUE(sameId(volumes::poolOf(wanted.physical), moved ? pools_.library : importLto_)) << c.name;
        EXPECT_EQ(rsmsim::calls(Op::AllocateNtmsMedia).size(), moved ? 1u : 0u) << c.name;
        // No case may end with a logical medium on the side, including those where the allocation
        // was called and refused.
        EXPECT_TRUE(rsmsim::isNullId(volumes::logicalMediaOf(wanted.sides[0]))) << c.name;
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0) << c.name;
        // The allocation failure is armed by some cases only. Setting it to 0 here keeps it from
        // reaching the next case.
        rsmsim::failLocalAlloc(0);
    }
}

// Every pool list that RSM finds too small is enlarged once, to the count
// that RSM reported plus 2; the partition list is sized from the chosen
// pool's media plus 2.
TEST_F(ImportWalkTest, BothWalksEnlargePoolListsToTheReportedCountPlusTwo)
{
    struct Case {
        const char* name;
        bool reclaim;
        DWORD location;
    };
    const Case cases[] = {{"reclaim", true, 319}, {"top-level Import", false, 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rebuild();
        // The two branches give the same pair of ids for different pool trees, so that the checks
        // below can be shared: importPool is the level that lists media pools, and mediaPool is
        // the one that holds the volumes.
        NTMS_GUID mediaPool{}, importPool{};
        if (c.reclaim) {
            mediaPool = addImportPools();
            importPool = import_;
            for (int i = 0; i < 60; ++i)
                pools_.add("Pools\\Main\\P" + std::to_string(i));
        } else {
            mediaPool = rsmsim::importPool(pools_.lto);
            importPool = *rsmsim::findPool("Import");
            addTopPools(60);
        }
        // The extra volume brings the media count to two, so the partition list must have room for
        // 4. With one volume the expected size would be 3.
        pools_.volume(mediaPool, {"VOL001"});
        rsmsim::Cartridge wanted = pools_.volume(mediaPool, {"VOL002"});
        // The Import pool lists more media pools than it reported when read.
        rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_INSUFFICIENT_BUFFER, 1, &importPool);

        RsmStatus status = sentinelStatus();
        int notFound = -1;
        ASSERT_EQ(c.reclaim ? reclaim(status, notFound) : fromTopImport(status, notFound), RSM_SUCCESS);
        EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, c.location));
        EXPECT_TRUE(sameId(ext_.partId, wanted.sides[0]));

        auto enumerations = rsmsim::calls(Op::EnumerateNtmsObject);
        // Five listings: the outer pools twice, the Import pool twice and the partitions once. A
        // sixth would mean that a list was enlarged a second time, and the indexes below depend on
        // this order.
        ASSERT_EQ(enumerations.size(), 5u);
        EXPECT_EQ(enumerations[0].capacity, 50u);
        EXPECT_EQ(enumerations[0].result, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_GT(enumerations[0].count, 50u);
        // The expected size is taken from the count in the recorded call, not written as a number,
        // since the two walks start from different numbers of pools. In the reclaim case, 62 pools
        // reported would ask for 64 entries.
        EXPECT_EQ(enumerations[1].capacity, enumerations[0].count + 2);
        EXPECT_EQ(enumerations[1].result, 0u);
        EXPECT_TRUE(sameId(enumerations[2].object, importPool));
        EXPECT_EQ(enumerations[2].result, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(enumerations[3].capacity, enumerations[2].count + 2);
        EXPECT_EQ(enumerations[3].result, 0u);
        EXPECT_TRUE(sameId(enumerations[4].object, mediaPool));
        EXPECT_EQ(enumerations[4].capacity, 4u); // two media + 2
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
    }
}

// Unlike the pool lists, the partition list is not enlarged when it proves too small, and an
// unreadable side is not skipped. Both end the walk with RSM_ACCESS_FAILED and the flag at 0,
// because the search was incomplete and the volume cannot be called missing.
TEST_F(ImportWalkTest, ReclaimFailsOnSidesItCannotListOrRead)
{
    // Five media of two sides each overflow a list sized for the media + 2.
    NTMS_GUID twoSided = rsmsim::addMediaType("MO", 2);
    // The request pool must be two-sided too, because the walk looks for a media pool of the
    // request's own type. It sits beside Import under Pools\Main, so the walk still finds Import
    // through the parent.
    NTMS_GUID request = pools_.add("Pools\\Main\\MO1", &twoSided);
    pools_.add("Pools\\Main\\Import");
    NTMS_GUID importMo = pools_.add("Pools\\Main\\Import\\MO", &twoSided);
    for (int i = 0; i < 5; ++i)
        addCartridgeOf(twoSided, importMo, {"A" + std::to_string(i), "B" + std::to_string(i)});
    ext_.mediaPool = request;
    RsmStatus status = sentinelStatus();
    int notFound = 0;
    EXPECT_EQ(reclaim(status, notFound), RSM_ACCESS_FAILED);
    EXPECT_EQ(notFound, 0);
    EXPECT_TRUE(statusIs(status, "EnumerateNtmsObject", 122, 315));
    auto enumerations = rsmsim::calls(Op::EnumerateNtmsObject);
    ASSERT_EQ(enumerations.size(), 3u);
    // Five media plus 2 give 7 entries for ten sides. The listing fails with 122 and is the third
    // and last one: parent, Import, partitions, with no repeat.
    EXPECT_EQ(enumerations.back().capacity, 7u);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);

    // The third of four sides cannot be read: the fourth is not read.
    rebuild();
    addImportPools();
    std::vector<rsmsim::Cartridge> sides;
    // The wanted volume comes last, behind the side that will fail. Had the walk skipped the bad
    // side and gone on, it would have found VOL002 and succeeded.
    for (const char* label : {"VOL010", "VOL011", "VOL012", "VOL002"})
        sides.push_back(pools_.volume(importLto_, {label}));
    rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1, &sides[2].sides[0]);
    status = sentinelStatus();
    EXPECT_EQ(reclaim(status, notFound), RSM_ACCESS_FAILED);
    EXPECT_EQ(notFound, 0);
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", 4313, 316));
    for (const auto& call : rsmsim::calls(Op::GetNtmsObjectInformation))
        EXPECT_FALSE(sameId(call.object, sides[3].sides[0]));
    expectSideUntouched("unreadable side");
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

// The medium stays in RSM's own pool until the allocation: the walk passes the library pool
// together with the side's id and makes no move call. The ids in ext_ must end up the same way as
// after a reclaim, so callers can treat both results alike.
TEST_F(ImportWalkTest, TopImportAllocatesTheSideFromRsmsImportPoolWithoutAMove)
{
    NTMS_GUID rsmImportLto = rsmsim::importPool(pools_.lto);
    rsmsim::Cartridge wanted = pools_.volume(rsmImportLto, {"VOL002"});
    NTMS_GUID rsmImport = *rsmsim::findPool("Import");
    RsmStatus status = sentinelStatus();
    int notFound = 0;
    ASSERT_EQ(fromTopImport(status, notFound), RSM_SUCCESS);
    EXPECT_EQ(notFound, 0);
    EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, 36));
    EXPECT_TRUE(sameId(ext_.partId, wanted.sides[0]));
    EXPECT_TRUE(sameId(ext_.PMID, wanted.physical));
    EXPECT_TRUE(sameId(ext_.LMID, volumes::logicalMediaOf(wanted.sides[0])));
    EXPECT_TRUE(rsmsim::calls(Op::MoveToNtmsMediaPool).empty());

    auto enumerations = rsmsim::calls(Op::EnumerateNtmsObject);
    ASSERT_EQ(enumerations.size(), 3u);
    // The outermost listing is asked for without a parent object, whereas the reclaim walk starts
    // from the request pool's parent. The two listings after it go down one level each, to the
    // media pools and then to the sides.
    EXPECT_FALSE(enumerations[0].hasObject); // RSM's top-level pools
    EXPECT_EQ(enumerations[0].capacity, 50u);
    EXPECT_TRUE(sameId(enumerations[1].object, rsmImport));
    EXPECT_TRUE(sameId(enumerations[2].object, rsmImportLto));
    auto allocations = rsmsim::calls(Op::AllocateNtmsMedia);
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_TRUE(sameId(allocations[0].object, pools_.library));
    EXPECT_TRUE(sameId(allocations[0].second, wanted.sides[0]));
    EXPECT_EQ(allocations[0].options, static_cast<DWORD>(NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE));
    EXPECT_EQ(allocations[0].timeout, kTlim);

    // The top-level pools are read in RSM's order up to the first of type
    // Import: Free, then Import.
    auto messages = traceMessages();
    std::string session = handleText(ext_.session);
    size_t entry =
        volumes::indexOf(messages, "Entering rsmAllocateFromImport for session " + session + ", volume vol002");
    // indexOf() gives the size of the list when the text is absent, so "less than size" means
    // found. The check for i=2 below uses equality for the reverse: Import at i=1 has ended the
    // search and no third pool was read.
    ASSERT_LT(entry, messages.size());
    EXPECT_LT(volumes::indexOf(messages, "Call GetNtmsObjectInformation search the top level pools i=1."),
              messages.size());
    EXPECT_EQ(volumes::indexOf(messages, "Call GetNtmsObjectInformation search the top level pools i=2."),
              messages.size());
    // The allocation is the walk's last step, so its five lines must close the trace. As in the
    // reclaim walk, the LMID line carries the id obtained by the allocation.
    std::vector<std::string> tail(messages.end() - 5, messages.end());
    std::vector<std::string> expected = {"Call AllocateNtmsMedia allocate it to QELD's pool",
                                         guidLine("&extP -> mediaPool", pools_.library),
                                         guidLine("&extP -> partId", wanted.sides[0]),
                                         guidLine("&extP -> LMID", ext_.LMID), "Fn=AllocateNtmsMedia, rc=0"};
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

// The steps match those of the reclaim walk, but the locations do not rise in step order: failed
// allocations of memory use 65 to 69 and most missing items 100 and up. Each case therefore states
// its location and flag outright, with no rule derived from the number.
TEST_F(ImportWalkTest, TopImportWritesItsOwnLocations)
{
    struct Case {
        const char* name;
        bool ltoImportPool; // RSM's Import pool has an LTO pool that holds VOL002
        // The cartridge is passed in because faults on a side, or on the pool that holds it, need
        // its ids. It is empty when ltoImportPool is false, so such a case must not use it.
        std::function<void(ImportWalkTest&, const rsmsim::Cartridge& wanted)> arrange;
        int code;
        int notFound;
        const char* funcName;
        DWORD rc;
        DWORD location;
    };
    const Case cases[] = {
        {"request pool unreadable", true,
         [](ImportWalkTest& t, const rsmsim::Cartridge&) {
             rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1, &t.pools_.library);
         },
         RSM_ALLOCATE_FAILED, 0, "GetNtmsObjectInformation", 4313, 27},
        {"first list", true, [](ImportWalkTest&, const rsmsim::Cartridge&) { rsmsim::failLocalAlloc(1); },
         RSM_OUT_OF_MEMORY, 0, "LocalAlloc", 0, 65},
        {"top-level pools, error", true,
         [](ImportWalkTest&, const rsmsim::Cartridge&) {
             // No object is named, as the top-level listing has none to match on. The fault hits
             // the first listing of the walk, which is that one.
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_DATABASE_FAILURE, 1);
         },
         RSM_MOUNT_FAILED, 0, "EnumerateNtmsObject", 4313, 28},
        {"top-level pool unreadable", true,
         [](ImportWalkTest&, const rsmsim::Cartridge&) {
             // Free is read before Import, so this shows that an unreadable pool ahead of the one
             // wanted ends the walk; it is not passed over.
             NTMS_GUID free = *rsmsim::findPool("Free");
             rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1, &free);
         },
         RSM_MOUNT_FAILED, 0, "GetNtmsObjectInformation", 4313, 30},
        {"enlarged list of the top-level pools", true,
         [](ImportWalkTest& t, const rsmsim::Cartridge&) {
             t.addTopPools(60);
             rsmsim::failLocalAlloc(2);
         },
         RSM_OUT_OF_MEMORY, 0, "LocalAlloc", 0, 66},
        {"enlarged top-level pools, error", true,
         [](ImportWalkTest& t, const rsmsim::Cartridge&) {
             t.addTopPools(60);
             // The second listing is the repeat with the larger list, which the 60 added pools
             // force. As in the reclaim walk, running out of memory at this point is reported as
             // RSM_MOUNT_FAILED.
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_NOT_ENOUGH_MEMORY, 2);
         },
         RSM_MOUNT_FAILED, 0, "EnumerateNtmsObject", 8, 29},
        {"no top-level pool listed", true,
         [](ImportWalkTest&, const rsmsim::Cartridge&) { rsmsim::injectEmptyListing(1); }, RSM_MEDIA_UNAVAILABLE, 1,
         "item not found", 0, 107},
        {"no top-level pool of type Import", true,
         [](ImportWalkTest&, const rsmsim::Cartridge&) {
             // The pool keeps its name and its volume and loses only the type. The result,
             // location 100 with the flag set, shows that the name alone does not qualify a pool.
             rsmsim::setPoolType(*rsmsim::findPool("Import"), NTMS_POOLTYPE_APPLICATION);
         },
         RSM_MEDIA_UNAVAILABLE, 1, "item not found", 0, 100},
        {"media pool list", true, [](ImportWalkTest&, const rsmsim::Cartridge&) { rsmsim::failLocalAlloc(2); },
         RSM_OUT_OF_MEMORY, 0, "LocalAlloc", 0, 67},
        {"media pools, error", true,
         [](ImportWalkTest&, const rsmsim::Cartridge&) {
             NTMS_GUID rsmImport = *rsmsim::findPool("Import");
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_DATABASE_FAILURE, 1, &rsmImport);
         },
         RSM_MOUNT_FAILED, 0, "EnumerateNtmsObject", 4313, 31},
        {"enlarged media pool list", true,
         [](ImportWalkTest&, const rsmsim::Cartridge&) {
             NTMS_GUID rsmImport = *rsmsim::findPool("Import");
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_INSUFFICIENT_BUFFER, 1, &rsmImport);
             rsmsim::failLocalAlloc(3);
         },
         RSM_OUT_OF_MEMORY, 0, "LocalAlloc", 0, 68},
        {"enlarged media pool list, error", true,
         [](ImportWalkTest&, const rsmsim::Cartridge&) {
             NTMS_GUID rsmImport = *rsmsim::findPool("Import");
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_INSUFFICIENT_BUFFER, 1, &rsmImport);
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_DATABASE_FAILURE, 2, &rsmImport);
         },
         RSM_MOUNT_FAILED, 0, "EnumerateNtmsObject", 4313, 32},
        {"partition list", true, [](ImportWalkTest&, const rsmsim::Cartridge&) { rsmsim::failLocalAlloc(3); },
         RSM_OUT_OF_MEMORY, 0, "LocalAlloc", 0, 69},
        {"partitions, error", true,
         [](ImportWalkTest&, const rsmsim::Cartridge& wanted) {
             // The pool's id is recovered from the cartridge, because importLto_ belongs to the
             // application's Import pool and is not set for this walk.
             NTMS_GUID pool = volumes::poolOf(wanted.physical);
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_DATABASE_FAILURE, 1, &pool);
         },
         RSM_ACCESS_FAILED, 0, "EnumerateNtmsObject", 4313, 34},
        {"media pool unreadable", true,
         [](ImportWalkTest&, const rsmsim::Cartridge& wanted) {
             NTMS_GUID pool = volumes::poolOf(wanted.physical);
             rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1, &pool);
         },
         RSM_MOUNT_FAILED, 0, "GetNtmsObjectInformation", 4313, 33},
        {"no media pool of the type", false,
         [](ImportWalkTest& t, const rsmsim::Cartridge&) { rsmsim::importPool(t.pools_.dlt); }, RSM_MEDIA_UNAVAILABLE,
         1, "item not found", 0, 101},
        {"side unreadable", true,
         [](ImportWalkTest&, const rsmsim::Cartridge& wanted) {
             rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1, &wanted.sides[0]);
         },
         RSM_ACCESS_FAILED, 0, "GetNtmsObjectInformation", 4313, 35},
        {"volume not there", true, [](ImportWalkTest& t, const rsmsim::Cartridge&) { t.setVolser("VOL404"); },
         RSM_MEDIA_UNAVAILABLE, 1, "item not found", 0, 102},
        {"allocation refused", true,
         [](ImportWalkTest&, const rsmsim::Cartridge&) {
             // The code is the same as for a missing volume but the flag is 0: the side was found
             // and RSM refused it.
             rsmsim::injectFault(Op::AllocateNtmsMedia, ERROR_MEDIA_UNAVAILABLE, 1);
         },
         RSM_MEDIA_UNAVAILABLE, 0, "AllocateNtmsMedia", 4308, 36},
    };
    for (const Case& c : cases) {
        rebuild();
        rsmsim::Cartridge wanted;
        if (c.ltoImportPool) wanted = pools_.volume(rsmsim::importPool(pools_.lto), {"VOL002"});
        c.arrange(*this, wanted);
        RsmStatus status = sentinelStatus();
        int notFound = -1;
        EXPECT_EQ(fromTopImport(status, notFound), c.code) << c.name;
        EXPECT_EQ(notFound, c.notFound) << c.name;
        EXPECT_TRUE(statusIs(status, c.funcName, c.rc, c.location)) << c.name;
        EXPECT_TRUE(rsmsim::calls(Op::MoveToNtmsMediaPool).empty()) << c.name;
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0) << c.name;
        rsmsim::failLocalAlloc(0);
    }
}

// The opposite rule to the reclaim walk, which looks for an application pool by its name. Here the
// name may differ between installations, and only the pool type identifies the pool.
TEST_F(ImportWalkTest, TopImportChoosesThePoolByTypeNotByName)
{
    // RSM's Import pool under another name, as a localised RSM shows it.
    NTMS_GUID rsmImport = *rsmsim::findPool("Import");
    // Size and type have to be filled in before the read, since RSM uses them to tell which form
    // of the structure it was given. The whole record is read first so that writing it back
    // changes only the name.
    NTMS_OBJECTINFORMATIONA info{};
    info.dwSize = sizeof info;
    info.dwType = NTMS_MEDIA_POOL;
    ASSERT_EQ(GetNtmsObjectInformationA(ext_.session, &rsmImport, &info), 0u);
    std::snprintf(info.szName, sizeof info.szName, "%s", "Importiert");
    ASSERT_EQ(SetNtmsObjectInformationA(ext_.session, &rsmImport, &info), 0u);
    rsmsim::Cartridge wanted = pools_.volume(rsmsim::importPool(pools_.lto), {"VOL002"});

    RsmStatus status = sentinelStatus();
    int notFound = 0;
    ASSERT_EQ(fromTopImport(status, notFound), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, 36));
    EXPECT_TRUE(sameId(ext_.partId, wanted.sides[0]));
}

// One top-level pool is searched and the walk does not fall back to a second one, so a volume
// lying only there is reported as missing.
TEST_F(ImportWalkTest, TopImportSearchesOnlyTheFirstPoolOfTypeImport)
{
    // A second top-level pool of type Import, after RSM's own, holds the volume.
    NTMS_GUID other = pools_.add("Imported", nullptr, NTMS_POOLTYPE_IMPORT);
    NTMS_GUID otherLto = pools_.add("Imported\\LTO", &pools_.lto, NTMS_POOLTYPE_IMPORT);
    pools_.volume(otherLto, {"VOL002"});
    // A volume with another name in RSM's own LTO pool takes the walk as far as comparing sides.
    // The expected location is therefore 102, volume not in the pool, and not one of the earlier
    // exits.
    pools_.volume(rsmsim::importPool(pools_.lto), {"VOL001"});
    RsmStatus status = sentinelStatus();
    int notFound = 0;
    EXPECT_EQ(fromTopImport(status, notFound), RSM_MEDIA_UNAVAILABLE);
    EXPECT_EQ(notFound, 1);
    EXPECT_TRUE(statusIs(status, "item not found", 0, 102));
    // The result alone could also come from reading both pools and rejecting the second. The call
    // log rules that out: the second pool must not have been read.
    for (const auto& call : rsmsim::calls(Op::GetNtmsObjectInformation))
        EXPECT_FALSE(sameId(call.object, other));
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

} // namespace

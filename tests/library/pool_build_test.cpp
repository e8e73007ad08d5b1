// The library pool build: the media type chosen among RSM's ready
// libraries, the whole hierarchy created or opened for it, the pool's
// description and policies, and the first failure ending the build.
#include "support/fixture.h"
#include "support/world.h"

namespace {

using rsmsim::Op;

// Adds a ready library unless a state is given, and returns its id so that a test can tie a fault
// to it or compare calls against it. The order in which tests add libraries matters to them,
// because the build takes its media type from the first suitable one.
NTMS_GUID addLibrary(const std::string& name, const std::vector<NTMS_GUID>& mediaTypes, DWORD state = NTMS_READY)
{
    rsmsim::LibrarySpec spec;
    spec.name = name;
    spec.operationalState = state;
    spec.mediaTypes = mediaTypes;
    return rsmsim::addLibrary(spec);
}

NTMS_OBJECTINFORMATIONA peekPool(const std::string& path)
{
    NTMS_OBJECTINFORMATIONA info{};
    std::optional<NTMS_GUID> pool = rsmsim::findPool(path);
    EXPECT_TRUE(pool) << path;
    if (pool) {
        EXPECT_TRUE(rsmsim::peek(*pool, info));
    }
    return info;
}

// Function names as the library writes them to the status, kept short for the lists of writes in
// the tests below.
const std::string kCreate = "CreateNtmsMediaPool";
const std::string kEnumerate = "EnumerateNtmsObject";
const std::string kGet = "GetNtmsObjectInformation";

// Opens a session and then forgets the calls made so far, so the call counts and indexes in the
// tests start with the build itself.
class BuildMediaPoolTest : public SessionTest {
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        rsmsim::clearCalls();
    }

    int build(const std::string& libraryName, const std::string& medTypeName, RsmStatus& status)
    {
        // The status is filled with the sentinel before each build, so a test that builds twice
        // cannot mistake the first result for the second.
        status = sentinelStatus();
        return rsmBuildMediaPool(session_, libraryName.c_str(), medTypeName.c_str(), &status);
    }
};

TEST_F(BuildMediaPoolTest, FreshWorldGetsTheWholeHierarchy)
{
    // One media type and one ready library are the least that a successful build needs. No pool
    // exists yet, so each of the five has to be created.
    NTMS_GUID lto = rsmsim::addMediaType("LTO");
    NTMS_GUID library = addLibrary("RSM library", {lto});
    markTrace();
    RsmStatus status;

    EXPECT_EQ(build("LIB1", "LTO", status), RSM_SUCCESS);
    // The status ends at the creation of the library pool, location 11, although six calls come
    // later, counting that creation's import pools, the read and the write. Those steps leave the
    // status alone when they succeed.
    EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", 0, 11));
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);

    // The ids are looked up by path after the build, because both the call checks and the trace
    // below need them. Dereferencing relies on the five pools being there.
    NTMS_GUID top = *rsmsim::findPool("Pools"), instance = *rsmsim::findPool("Pools\\Main");
    NTMS_GUID pool = *rsmsim::findPool("Pools\\Main\\LIB1"), import = *rsmsim::findPool("Pools\\Main\\Import");
    NTMS_GUID mediaImport = *rsmsim::findPool("Pools\\Main\\Import\\LTO");
    NTMS_OBJECTINFORMATIONA info = peekPool("Pools\\Main\\LIB1");
    EXPECT_STREQ(info.szDescription, "Server created media pool for library LIB1");
    // The policies let the pool draw volumes from scratch and give them back to scratch when they
    // are released.
    EXPECT_EQ(info.Info.MediaPool.AllocationPolicy, static_cast<DWORD>(NTMS_ALLOCATE_FROMSCRATCH));
    EXPECT_EQ(info.Info.MediaPool.DeallocationPolicy, static_cast<DWORD>(NTMS_DEALLOCATE_TOSCRATCH));
    EXPECT_TRUE(rsmsim::sameId(info.Info.MediaPool.MediaType, lto));

    auto calls = rsmsim::calls();
    // The order is fixed: the two top pools, the search through libraries and media types, the
    // library pool, the two import pools, and last the read and write of the library pool. The
    // media type must be known before the library pool is made, since it is passed to that
    // creation.
    std::vector<Op> expectedOps = {
        Op::CreateNtmsMediaPool,      Op::CreateNtmsMediaPool,     Op::EnumerateNtmsObject,
        Op::GetNtmsObjectInformation, Op::EnumerateNtmsObject,     Op::GetNtmsObjectInformation,
        Op::CreateNtmsMediaPool,      Op::CreateNtmsMediaPool,     Op::CreateNtmsMediaPool,
        Op::GetNtmsObjectInformation, Op::SetNtmsObjectInformation};
    // An assertion, because the checks below index calls up to 10.
    ASSERT_EQ(calls.size(), expectedOps.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].op, expectedOps[i]) << i;
        EXPECT_EQ(calls[i].session, session_) << i;
    }
    // Libraries are listed without a parent object. The media types in calls[4] are then listed
    // with the library as parent, so only that library's types come back.
    EXPECT_FALSE(calls[2].hasObject);
    EXPECT_EQ(calls[2].type, static_cast<DWORD>(NTMS_LIBRARY));
    EXPECT_EQ(calls[2].capacity, 10u);
    EXPECT_TRUE(rsmsim::sameId(calls[3].object, library));
    EXPECT_EQ(calls[3].type, static_cast<DWORD>(NTMS_LIBRARY));
    EXPECT_EQ(calls[3].size, 896u);
    EXPECT_TRUE(rsmsim::sameId(calls[4].object, library));
    EXPECT_EQ(calls[4].type, static_cast<DWORD>(NTMS_MEDIA_TYPE));
    EXPECT_EQ(calls[4].capacity, 3u); // the library's one media type + 2
    EXPECT_TRUE(rsmsim::sameId(calls[5].object, lto));
    EXPECT_EQ(calls[5].type, static_cast<DWORD>(NTMS_MEDIA_TYPE));
    EXPECT_EQ(calls[6].text, "Pools\\Main\\LIB1");
    // NTMS_OPEN_ALWAYS opens a pool that is already there and creates it otherwise, which is what
    // lets a build be repeated.
    EXPECT_EQ(calls[6].options, static_cast<DWORD>(NTMS_OPEN_ALWAYS));
    EXPECT_TRUE(calls[6].hasMediaType && rsmsim::sameId(calls[6].mediaType, lto));
    EXPECT_EQ(calls[7].text, "Pools\\Main\\Import");
    EXPECT_EQ(calls[8].text, "Pools\\Main\\Import\\LTO");
    // The pool is read first and written second, with the same id, type and record size. If the
    // read fails, the write is not attempted.
    for (size_t i : {9u, 10u}) {
        EXPECT_TRUE(rsmsim::sameId(calls[i].object, pool)) << i;
        EXPECT_EQ(calls[i].type, static_cast<DWORD>(NTMS_MEDIA_POOL)) << i;
        EXPECT_EQ(calls[i].size, 896u) << i;
    }

    // The comparison is exact, down to the full stop that the first line lacks and the others of
    // its kind have. Labels such as &TopPool are part of the text: it is printed for the top pool
    // and again for the instance pool, with different ids behind it.
    std::vector<std::string> expected = {
        "Entering rsmBuildMediaPool for session 1",
        "Entering rsmCreateInstanceTopPool for session 1.",
        "Call CreateNtmsMediaPool with TopPoolName Pools.",
        guidLine("&TopPool", top),
        "Fn=CreateNtmsMediaPool, rc=0",
        "Call CreateNtmsMediaPool with InstanceTopPoolName Pools\\Main.",
        guidLine("&TopPool", instance),
        "Fn=CreateNtmsMediaPool, rc=0",
        "Fn=rsmCreateInstanceTopPool, rc=0",
        "rsmBuildMediaPool: poolname Pools\\Main\\LIB1.",
        "Call EnumerateNtmsObject for GUIDs of all RSM library.",
        "Fn=EnumerateNtmsObject, listsize=1, rc=0",
        "Call GetNtmsObjectInformation i=0.",
        guidLine("&(list[i])", library),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call EnumerateNtmsObject for NTMS_MEDIA_TYPE.",
        "Fn=EnumerateNtmsObject, listsizet=1, rc=0",
        "Call GetNtmsObjectInformation i=0.",
        guidLine("&(listt[j])", lto),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call CreateNtmsMediaPool to create the new media pool",
        guidLine("&medType", lto),
        guidLine("&mediaPool", pool),
        "Fn=CreateNtmsMediaPool, rc=0",
        "Call rsmCreateMediaImportPool to create import pool for this media type LTO",
        guidLine("&medType", lto),
        "Entering rsmCreateMediaImportPool for session 1.",
        "Call CreateNtmsMediaPool with poolname Pools\\Main\\Import.",
        guidLine("&import_pool", import),
        "Fn=CreateNtmsMediaPool, rc=0",
        "Call CreateNtmsMediaPool with poolname Pools\\Main\\Import\\LTO.",
        guidLine("medType", lto),
        guidLine("mediaPool", mediaImport),
        "Fn=CreateNtmsMediaPool, rc=0",
        guidLine("&media_import_pool", mediaImport),
        "Fn=rsmCreateMediaImportPool, rc=0",
        "Call GetNtmsObjectInformation for mediaPool.",
        guidLine("&mediaPool", pool),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call SetNtmsObjectInformation for mediaPool.",
        guidLine("&mediaPool", pool),
        "Fn=SetNtmsObjectInformation, rc=0",
    };
    EXPECT_EQ(traceSinceMark(), expected);
}

TEST_F(BuildMediaPoolTest, BuildOverExistingPoolsOpensThemAndSetsThePoolUpAgain)
{
    // The hierarchy is already there before the build, but no library is, so one is added for the
    // search to find.
    InstanceWorld world = InstanceWorld::build();
    addLibrary("RSM library", {world.lto});
    RsmStatus status;

    EXPECT_EQ(build("LIB1", "LTO", status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", 0, 11));
    auto creations = rsmsim::calls(Op::CreateNtmsMediaPool);
    ASSERT_EQ(creations.size(), 5u);
    std::vector<DWORD> results;
    for (const auto& call : creations)
        results.push_back(call.result);
    // 183 is ERROR_ALREADY_EXISTS. The build accepts it for the top pool and the instance pool and
    // goes on. The other three are opened and answer 0. For the library pool 183 is a failure, as
    // a case in the table further down shows.
    EXPECT_EQ(results, (std::vector<DWORD>{183, 183, 0, 0, 0}));
    // Index 2 is the library pool and index 4 the media import pool. Their ids must be those of
    // the existing pools, which proves that they were opened and not made a second time.
    EXPECT_TRUE(rsmsim::sameId(creations[2].object, world.library));
    EXPECT_TRUE(rsmsim::sameId(creations[4].object, world.importLto));
    // An existing pool does not keep its settings: description and both policies are written again
    // as for a new one.
    NTMS_OBJECTINFORMATIONA info = peekPool("Pools\\Main\\LIB1");
    EXPECT_STREQ(info.szDescription, "Server created media pool for library LIB1");
    EXPECT_EQ(info.Info.MediaPool.AllocationPolicy, static_cast<DWORD>(NTMS_ALLOCATE_FROMSCRATCH));
    EXPECT_EQ(info.Info.MediaPool.DeallocationPolicy, static_cast<DWORD>(NTMS_DEALLOCATE_TOSCRATCH));
}

TEST_F(BuildMediaPoolTest, NoLibraryIsReportedAsMissingAndNothingBelowTheInstanceTopPoolIsCreated)
{
    RsmStatus status;
    // The enumeration itself succeeds with an empty list, so rc stays 0 and the return code alone
    // marks the failure. Location 105 stands for no library at all, while 107 further down means
    // that libraries were searched in vain.
    EXPECT_EQ(build("LIB1", "LTO", status), RSM_OBJECT_MISSING);
    EXPECT_TRUE(statusAfter(status, {kCreate, kEnumerate, "item not found"}, 0, 105));
    // Two creations and one enumeration. The two top pools are made before the search, so they
    // remain after this failure.
    EXPECT_EQ(rsmsim::calls().size(), 3u);
    EXPECT_TRUE(rsmsim::findPool("Pools\\Main"));
    EXPECT_FALSE(rsmsim::findPool("Pools\\Main\\LIB1"));
    EXPECT_FALSE(rsmsim::findPool("Pools\\Main\\Import"));
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(BuildMediaPoolTest, MoreThanTenLibrariesAreFetchedWithOneEnlargementAndAllSearched)
{
    // These eleven offer types named T0 to T10, none of which matches. Only the twelfth library
    // has LTO, so the build succeeds only if the enlarged list is searched to its end.
    for (int i = 0; i < 11; ++i)
        addLibrary("L" + std::to_string(i), {rsmsim::addMediaType("T" + std::to_string(i))});
    NTMS_GUID lto = rsmsim::addMediaType("LTO");
    addLibrary("last", {lto});
    RsmStatus status;

    EXPECT_EQ(build("LIB1", "LTO", status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", 0, 11));
    auto enumerations = rsmsim::calls(Op::EnumerateNtmsObject);
    ASSERT_GE(enumerations.size(), 2u);
    EXPECT_EQ(enumerations[0].capacity, 10u);
    EXPECT_EQ(enumerations[0].result, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(enumerations[1].type, static_cast<DWORD>(NTMS_LIBRARY));
    // The first attempt has room for 10 and fails with 12 libraries present. The second asks for
    // the reported 12 plus 2, which gives 14.
    EXPECT_EQ(enumerations[1].capacity, 14u);
    EXPECT_EQ(enumerations.size(), 2u + 12u); // and one media type enumeration per library
    EXPECT_TRUE(rsmsim::sameId(peekPool("Pools\\Main\\LIB1").Info.MediaPool.MediaType, lto));
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(BuildMediaPoolTest, TheFirstReadyLibraryOfferingTheNameSuppliesTheMediaType)
{
    // One arrangement of two libraries. chosen is an index into the local types array, and
    // libraryReads shows how far the search went: 1 if it stopped at the first library, 2 if it
    // went on to the second.
    struct Case {
        const char* name;
        DWORD firstState;
        const char* medTypeName;
        int chosen; // index of the media type chosen, -1 for none
        size_t libraryReads;
        bool bothInFirst = false; // the first library offers both types
    };
    // When the first library is not ready, its LTO is passed over, the second library is read and
    // type 1 is taken. When the first library has both types, the earlier one wins and the second
    // library is not read.
    const Case cases[] = {
        {"both ready", NTMS_READY, "LTO", 0, 1},
        {"name in other letter case", NTMS_READY, "lTo", 0, 1},
        {"first not ready", NTMS_NEEDS_SERVICE, "LTO", 1, 2},
        {"no library offers the name", NTMS_READY, "DLT", -1, 2},
        {"two of the name in the first library", NTMS_READY, "LTO", 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rsmsim::reset();
        session_ = openSession();
        // Two media types of one name, so that the choice shows in the id.
        NTMS_GUID types[] = {rsmsim::addMediaType("LTO"), rsmsim::addMediaType("LTO")};
        NTMS_GUID libraries[] = {
            addLibrary("A",
                       c.bothInFirst ? std::vector<NTMS_GUID>{types[0], types[1]} : std::vector<NTMS_GUID>{types[0]},
                       c.firstState),
            addLibrary("B", {types[1]})};
        rsmsim::clearCalls();
        RsmStatus status;

        if (c.chosen < 0) {
            EXPECT_EQ(build("LIB1", c.medTypeName, status), RSM_OBJECT_MISSING);
            EXPECT_TRUE(statusAfter(status, {kCreate, kEnumerate, "item not found"}, 0, 107));
            EXPECT_FALSE(rsmsim::findPool("Pools\\Main\\LIB1"));
        } else {
            EXPECT_EQ(build("LIB1", c.medTypeName, status), RSM_SUCCESS);
            EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", 0, 11));
            EXPECT_TRUE(rsmsim::sameId(peekPool("Pools\\Main\\LIB1").Info.MediaPool.MediaType, types[c.chosen]));
            // The media import pool takes RSM's name of the type.
            EXPECT_TRUE(rsmsim::findPool("Pools\\Main\\Import\\LTO"));
        }
        // Libraries, media types and the finished pool are read with the same function, so the
        // type has to be checked to count library reads alone.
        size_t reads = 0;
        for (const auto& call : rsmsim::calls(Op::GetNtmsObjectInformation))
            if (call.type == NTMS_LIBRARY) ++reads;
        EXPECT_EQ(reads, c.libraryReads);
        // A library that is not ready is still searched.
        EXPECT_TRUE(rsmsim::sameId(rsmsim::calls(Op::EnumerateNtmsObject).at(1).object, libraries[0]));
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
    }
}

TEST_F(BuildMediaPoolTest, InsufficientBufferForMediaTypesEndsTheSearch)
{
    NTMS_GUID lto = rsmsim::addMediaType("LTO");
    NTMS_GUID first = addLibrary("A", {rsmsim::addMediaType("DLT")});
    addLibrary("B", {lto});
    // The fault is tied to the first library's id, so listing the libraries still succeeds and
    // only the listing of that library's media types fails.
    rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_INSUFFICIENT_BUFFER, 1, &first);
    RsmStatus status;

    // The list of libraries is enlarged and tried again after this answer, but the list of media
    // types is not. The build ends with 122 at location 9, even though the second library offers
    // LTO.
    EXPECT_EQ(build("LIB1", "LTO", status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "EnumerateNtmsObject", 122, 9));
    auto enumerations = rsmsim::calls(Op::EnumerateNtmsObject);
    EXPECT_EQ(enumerations.size(), 2u); // no second attempt, no further library
    EXPECT_EQ(rsmsim::calls(Op::GetNtmsObjectInformation).size(), 1u);
    EXPECT_FALSE(rsmsim::findPool("Pools\\Main\\LIB1"));
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(BuildMediaPoolTest, LongLibraryNameIsCutInTheDescription)
{
    // Replaces the fixture's configuration. The second argument is the server name that opens the
    // description, and 64 letters make it long enough to overflow.
    initialize("Pools", std::string(64, 'A'), "Main");
    addLibrary("RSM library", {rsmsim::addMediaType("LTO")});
    std::string libraryName(40, 'L');
    RsmStatus status;

    EXPECT_EQ(build(libraryName, "LTO", status), RSM_SUCCESS);
    // The full text has 64 + 32 + 40 = 136 characters. What is stored is its beginning, one
    // character short of the field's length to leave room for the NUL. The pool's path is not cut,
    // so the lookup uses the whole library name.
    std::string full = std::string(64, 'A') + " created media pool for library " + libraryName;
    EXPECT_EQ(std::string(peekPool("Pools\\Main\\" + libraryName).szDescription),
              full.substr(0, NTMS_DESCRIPTION_LENGTH - 1));
}

// The ids that a case needs to aim a fault at one object. They exist only once the loop has built
// the world, so they are passed to arrange.
struct BuildWorld {
    NTMS_GUID lto{};
    NTMS_GUID library{};
};

// One way to make the build fail, together with the state that it must leave. arrange is a plain
// function pointer, so its lambdas cannot capture and get what they need through the world
// parameter.
struct BuildFailure {
    const char* name;
    void (*arrange)(const BuildWorld& world);
    int code;
    std::vector<std::string> writes; // the funcNames written to the status, in order
    DWORD rc;
    DWORD location;
    size_t calls; // RSM calls made, the failing one included
};

TEST_F(BuildMediaPoolTest, FirstFailureEndsTheBuild)
{
    // The number given to injectFault picks which matching call fails, and without it they all do.
    // The undisturbed build makes 11 calls; not found on the first library enumeration costs one
    // more, hence 12. In rc the top and import pools leave the library's 131 or 132, while calls
    // made by the build itself leave RSM's own error, such as 4313.
    const BuildFailure cases[] = {
        {"top pool out of memory",
         [](const BuildWorld&) { rsmsim::injectFault(Op::CreateNtmsMediaPool, ERROR_NOT_ENOUGH_MEMORY, 1); },
         RSM_NO_MEMORY,
         {kCreate},
         131,
         500,
         1},
        {"instance top pool not found",
         [](const BuildWorld&) { rsmsim::injectFault(Op::CreateNtmsMediaPool, ERROR_OBJECT_NOT_FOUND, 2); },
         RSM_FAILED,
         {kCreate},
         132,
         501,
         2},
        {"library list allocation",
         [](const BuildWorld&) { rsmsim::failLocalAlloc(1); },
         RSM_NO_MEMORY,
         {kCreate, "LocalAlloc"},
         0,
         61,
         2},
        {"library enumeration",
         [](const BuildWorld&) { rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_DATABASE_FAILURE, 1); },
         RSM_FAILED,
         {kCreate, kEnumerate},
         4313,
         6,
         3},
        {"library enumeration not found, then found",
         [](const BuildWorld&) { rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_OBJECT_NOT_FOUND, 1); },
         RSM_SUCCESS,
         {kCreate, kEnumerate, kEnumerate, kCreate},
         0,
         11,
         12},
        {"second library enumeration",
         [](const BuildWorld&) { rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_INSUFFICIENT_BUFFER); },
         RSM_FAILED,
         {kCreate, kEnumerate, kEnumerate},
         122,
         7,
         4},
        {"enlarged library list allocation",
         [](const BuildWorld&) {
             // The first enumeration fails and asks for a larger list, and the second allocation,
             // the one for that list, fails too. The status then names LocalAlloc at location 62,
             // but rc still shows the enumeration's 122, because the allocation failure does not
             // replace it.
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_INSUFFICIENT_BUFFER, 1);
             rsmsim::failLocalAlloc(2);
         },
         RSM_NO_MEMORY,
         {kCreate, kEnumerate, "LocalAlloc"},
         122,
         62,
         3},
        {"enlarged library list allocation after not found",
         [](const BuildWorld&) {
             // Not found on the first enumeration also leads to a second attempt with a new list.
             // Here rc shows 147 and not the injected error, and the failed allocation again
             // leaves that value in place.
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_OBJECT_NOT_FOUND, 1);
             rsmsim::failLocalAlloc(2);
         },
         RSM_NO_MEMORY,
         {kCreate, kEnumerate, "LocalAlloc"},
         147,
         62,
         3},
        {"library read",
         [](const BuildWorld& w) {
             // Tied to the library's id, so no other read is affected. It is the fourth call,
             // after two creations and one enumeration.
             rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1, &w.library);
         },
         RSM_FAILED,
         {kCreate, kEnumerate, kGet},
         4313,
         8,
         4},
        {"media type list allocation",
         [](const BuildWorld&) { rsmsim::failLocalAlloc(2); },
         RSM_NO_MEMORY,
         {kCreate, kEnumerate, "LocalAlloc"},
         0,
         63,
         4},
        {"media type read",
         [](const BuildWorld& w) {
             // Tied to the media type's id, so the library read before it still succeeds. This is
             // the sixth call, and the library pool has not been created yet.
             rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1, &w.lto);
         },
         RSM_FAILED,
         {kCreate, kEnumerate, kEnumerate, kGet},
         4313,
         10,
         6},
        {"library pool answers 183",
         [](const BuildWorld&) { rsmsim::injectFault(Op::CreateNtmsMediaPool, ERROR_ALREADY_EXISTS, 3); },
         RSM_FAILED,
         {kCreate, kEnumerate, kEnumerate, kCreate},
         183,
         11,
         7},
        {"Import pool",
         [](const BuildWorld&) { rsmsim::injectFault(Op::CreateNtmsMediaPool, ERROR_DATABASE_FAILURE, 4); },
         RSM_FAILED,
         {kCreate, kEnumerate, kEnumerate, kCreate},
         132,
         201,
         8},
        {"media import pool",
         [](const BuildWorld&) { rsmsim::injectFault(Op::CreateNtmsMediaPool, ERROR_DATABASE_FAILURE, 5); },
         RSM_FAILED,
         {kCreate, kEnumerate, kEnumerate, kCreate},
         132,
         202,
         9},
        {"pool read",
         [](const BuildWorld&) { rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 3); },
         RSM_FAILED,
         {kCreate, kEnumerate, kEnumerate, kCreate, kGet},
         4313,
         12,
         10},
        {"pool write",
         [](const BuildWorld&) { rsmsim::injectFault(Op::SetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1); },
         RSM_FAILED,
         {kCreate, kEnumerate, kEnumerate, kCreate, "SetNtmsObjectInformation"},
         4313,
         13,
         11},
    };
    for (const BuildFailure& c : cases) {
        SCOPED_TRACE(c.name);
        rsmsim::reset();
        session_ = openSession();
        BuildWorld world;
        world.lto = rsmsim::addMediaType("LTO");
        world.library = addLibrary("RSM library", {world.lto});
        rsmsim::clearCalls();
        // Faults are armed after the world is built and the calls are cleared, so that their
        // numbers count the build's own calls. Armed earlier, a fault could strike the setup
        // instead.
        c.arrange(world);
        RsmStatus status;

        EXPECT_EQ(build("LIB1", "LTO", status), c.code);
        EXPECT_TRUE(statusAfter(status, c.writes, c.rc, c.location));
        EXPECT_EQ(rsmsim::calls().size(), c.calls);
        // The lists must be freed on the failing paths too, including the first library list when
        // the allocation of the larger one fails.
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
        // Disarms the allocation failure, so it cannot reach into the next case.
        rsmsim::failLocalAlloc(0);
    }
}

TEST_F(BuildMediaPoolTest, LibraryPoolPathThatDoesNotFitIsRefusedBeforeTheLibrariesAreListed)
{
    // A library without the wanted type is enough: the refused build must not get as far as
    // listing it, and the longest accepted name must find it and fail on the type.
    rsmsim::addLibrary(rsmsim::LibrarySpec{});
    // "Pools\Main\" and the NUL leave 428 characters of library name.
    RsmStatus status;
    // The prefix has 11 characters, so 11 + 428 + 1 for the NUL makes 440 bytes, the longest path
    // that fits. One more letter is refused and not cut, since a shortened path would name a
    // different pool.
    EXPECT_EQ(build(std::string(429, 'L'), "LTO", status), RSM_FAILED);
    EXPECT_TRUE(statusAfter(status, {kCreate, "pool path too long"}, 132, 901));
    auto calls = rsmsim::calls();
    ASSERT_EQ(calls.size(), 2u); // the top pools only
    EXPECT_EQ(calls[1].text, "Pools\\Main");

    // The longest name that fits goes on to the search (which finds no
    // library offering the type).
    EXPECT_EQ(build(std::string(428, 'L'), "LTO", status), RSM_OBJECT_MISSING);
    // Location 107 shows that the search ran and found a library without the type. The top pools
    // were left by the refused build, and the second build accepts them as they are.
    EXPECT_TRUE(statusAfter(status, {kCreate, kEnumerate, "item not found"}, 0, 107));
}

// Based on LibraryTest and not on SessionTest, so the library is still uninitialized when the test
// starts.
class PoolGuardTest : public LibraryTest {};

TEST_F(PoolGuardTest, PoolEntryPointsRefuseBeforeInitialization)
{
    HANDLE session = openSession();
    rsmsim::clearCalls();
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmBuildMediaPool(session, "LIB1", "LTO", &status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "Interface DLL not initialized", 132, 999));
    // Filled again, or the text left by the first refusal would satisfy the check of the second.
    status = sentinelStatus();
    EXPECT_EQ(rsmDestroyMediaPool(session, "LIB1", &status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "Interface DLL not initialized", 132, 999));
    EXPECT_TRUE(rsmsim::calls().empty());
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

} // namespace

// The grouping of a small trace that the library writes, checked call by
// call and step by step: calls without an "Entering" line, routines nested
// inside calls, and a release that a failed allocation makes on its own.
#include "trace_files.h"

#include "support/fixture.h"

#include <rsmsim/control.h>

#include <cstring>

namespace {

using rsmhost::trace::Call;
using rsmhost::trace::Step;

// A call's steps as "op rc" with two spaces of indent per routine level.
std::vector<std::string> stepsOf(const Call& call)
{
    std::vector<std::string> steps;
    for (const Step& step : call.steps)
        steps.push_back(std::string(2 * step.depth, ' ') + std::string(step.op) + " " + std::to_string(step.rc));
    return steps;
}

using Steps = std::vector<std::string>;

class Grouping : public LibraryTest {};

TEST_F(Grouping, SmallTraceCallByCall)
{
    rsmsim::DefaultWorld world = rsmsim::buildDefaultWorld();
    initialize();
    HANDLE session = INVALID_HANDLE_VALUE;
    NTMS_GUID pool{};
    RsmStatus status{};
    rsmLibInitialize(&session, &pool, "LIB1", &status);
    ASSERT_EQ(rsmBuildMediaPool(session, "LIB1", "LTO", &status), 0);
    rsmTerminate(session);
    rsmsim::CartridgeSpec imported;
    imported.library = world.library;
    imported.mediaType = world.mediaType;
    imported.homeSlot = world.slots.at(12);
    imported.pool = *rsmsim::findPool("Pools\\Main\\Import\\LTO");
    imported.barCode = "VRX013";
    imported.sides = {rsmsim::SideSpec{"IMP001"}};
    rsmsim::addCartridge(imported);

    traceOn();
    ASSERT_EQ(rsmLibInitialize(&session, &pool, "LIB1", &status), 0);
    // Its first line names the pool, as rsmLibInitialize's last line does.
    ASSERT_EQ(rsmEjectMedia("IMP001", session, &pool, &status), 187);
    RsmExt ext{};
    ext.session = session;
    ext.mediaPool = pool;
    std::strcpy(ext.volser, "IMP001");
    ASSERT_EQ(rsmGetSpecificVolser(&ext, 60000, &status), 0);
    // The ids of a new volume cannot be read: it is released at once.
    RsmExt scratch{};
    scratch.session = session;
    scratch.mediaPool = pool;
    rsmsim::injectFault(rsmsim::Op::GetNtmsObjectInformation, 31, 1);
    ASSERT_EQ(rsmAllocateFromScratch(&scratch, 60000, &status), 4);
    rsmDismount(session, &scratch.LMID, &status);
    rsmTerminate(session);

    ReadBack back = readBack(tracePath());
    ASSERT_EQ(entries(back.calls),
              (std::vector<std::string>{"rsmTraceSet", "rsmLibInitialize", "rsmEjectMedia", "rsmGetSpecificVolser",
                                        "rsmAllocateFromScratch", "rsmDismount", "rsmTerminate"}));
    const auto& c = back.calls;
    const unsigned number = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(session));

    EXPECT_EQ(stepsOf(c[1]), (Steps{"OpenNtmsSession 0", "CreateNtmsMediaPool 0"}));
    EXPECT_EQ(c[1].session, number);
    EXPECT_EQ(c[1].result, 0);

    // The library pool holds no volume yet: the lookup lists nothing.
    EXPECT_EQ(stepsOf(c[2]), (Steps{"  EnumerateNtmsObject 0", "rsmGetIDsFromVolser 187"}));
    EXPECT_EQ(c[2].steps[0].count, 0);
    EXPECT_EQ(c[2].session, number);
    EXPECT_EQ(c[2].volume, "IMP001");
    EXPECT_EQ(c[2].result, 187);
    EXPECT_TRUE(c[2].failed);

    EXPECT_EQ(stepsOf(c[3]),
              (Steps{"  EnumerateNtmsObject 0", "rsmGetIDsFromVolser 187", "  GetNtmsObjectInformation 0",
                     "  EnumerateNtmsObject 0", "  GetNtmsObjectInformation 0", "  GetNtmsObjectInformation 0",
                     "  EnumerateNtmsObject 0", "  GetNtmsObjectInformation 0", "  EnumerateNtmsObject 0",
                     "  GetNtmsObjectInformation 0", "  MoveToNtmsMediaPool 0", "  AllocateNtmsMedia 0",
                     "rsmAllocateFromVRXImport 0"}));
    EXPECT_EQ(c[3].result, 0);
    EXPECT_FALSE(c[3].failed); // the lookup's miss is a step, not the call's outcome

    EXPECT_EQ(stepsOf(c[4]), (Steps{"AllocateNtmsMedia 0", "GetNtmsObjectInformation 31", "  DeallocateNtmsMedia 0",
                                    "rsmDeleteById 0"}));
    EXPECT_EQ(c[4].result, 4);
    EXPECT_EQ(c[4].releaseAttempts, 1);

    EXPECT_EQ(stepsOf(c[5]), (Steps{"DismountNtmsMedia " + std::to_string(c[5].steps.at(0).rc)}));
    EXPECT_EQ(stepsOf(c[6]), (Steps{"CloseNtmsSession 0"}));
    EXPECT_EQ(c[6].session, number);

    // Every line belongs to exactly one call.
    std::uint64_t lines = 0;
    for (const Call& call : c)
        lines += call.lines;
    EXPECT_EQ(lines, back.totals.lines);
}

} // namespace

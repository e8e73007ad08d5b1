// The fault sweep: every entry point, in a scenario that succeeds without
// faults, is run again with its k-th RSM call failing (k = 1, 2, ... until
// no fault fires) for each of a handful of results, with its n-th LocalAlloc
// failing, and with pairs: a second failing RSM call or LocalAlloc on every
// step after the first fault.  Every run must leave no local memory, no
// module and no session of its own behind, and must report a failure with a
// status that names the faulted call or a step after it, unless one of the
// library's fall-backs listed below absorbed the fault.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fault_sweep.h"
#include "support/fixture.h"
#include "support/world.h"

namespace {

using rsmsim::FiredFault;
using rsmsim::Op;
using sweep::Outcome;
using sweep::Scenario;

int RSM_CDECL ejectMessage(char* buffer, int messageNumber, const char* volser, DWORD slotNumber,
                           const char* libraryName)
{
    std::snprintf(buffer, 260, "Message %d: remove %s from slot %u of %s", messageNumber, volser,
                  static_cast<unsigned>(slotNumber), libraryName);
    return 0;
}

// The results that each RSM call is failed with: access denied, out of
// memory, list too small, time-out, not found, not ready.
constexpr DWORD kResults[] = {5, 8, 122, 1460, 4312, 21};

// The fall-backs through which a faulted call may still end in success,
// each with its reason.  A run that succeeds must have every fault it fired
// covered by one of them.
struct Fallback {
    const char* reason;
    bool (*covers)(const Scenario&, const Outcome&, const FiredFault&);
};

// The call right after the fault: the one that the fall-back made.
const rsmsim::Call* nextCall(const Outcome& run, const FiredFault& fault)
{
    size_t next = fault.calls + (fault.localAlloc ? 0 : 1);
    return next < run.calls.size() ? &run.calls[next] : nullptr;
}

bool nextIs(const Outcome& run, const FiredFault& fault, Op op)
{
    const rsmsim::Call* next = nextCall(run, fault);
    return next != nullptr && next->op == op;
}

const Fallback kFallbacks[] = {
    {"a refused wide operator request, or a wide copy without memory, goes through the ANSI entry",
     [](const Scenario& s, const Outcome& run, const FiredFault& f) {
         return s.wideRequest && (f.localAlloc || f.op == Op::SubmitNtmsOperatorRequestW) &&
                nextIs(run, f, Op::SubmitNtmsOperatorRequestA);
     }},
    {"a list too small (122), or at the sites that allow it not found (4312), is enumerated again",
     [](const Scenario&, const Outcome& run, const FiredFault& f) {
         if (f.localAlloc || f.op != Op::EnumerateNtmsObject || (f.result != 122 && f.result != 4312)) return false;
         const rsmsim::Call& faulted = run.calls[f.calls];
         const rsmsim::Call* again = nextCall(run, f);
         return again != nullptr && again->op == Op::EnumerateNtmsObject && again->type == faulted.type &&
                again->hasObject == faulted.hasObject && rsmsim::sameId(again->object, faulted.object);
     }},
    {"a session open that RSM answers not ready (21) is tried again",
     [](const Scenario&, const Outcome& run, const FiredFault& f) {
         return !f.localAlloc && f.op == Op::OpenNtmsSession && f.result == 21 && nextIs(run, f, Op::OpenNtmsSession);
     }},
    {"a lookup that fails or misses in the request pool goes on with the import walks",
     [](const Scenario& s, const Outcome& run, const FiredFault& f) {
         return s.walks && (f.localAlloc ? f.calls <= run.walkStart() : f.calls < run.walkStart());
     }},
    {"a failed close at the end of the drive sweep is only traced",
     [](const Scenario& s, const Outcome&, const FiredFault& f) {
         return s.driveSweep && !f.localAlloc && f.op == Op::CloseNtmsSession;
     }},
};

const Fallback* fallbackFor(const Scenario& s, const Outcome& run, const FiredFault& fault)
{
    for (const Fallback& fallback : kFallbacks)
        if (fallback.covers(s, run, fault)) return &fallback;
    return nullptr;
}

// ---- scenarios -----------------------------------------------------------

constexpr DWORD kTlim = 5000;

RsmExt extFor(HANDLE session, const NTMS_GUID& pool, const char* volser = "")
{
    RsmExt ext{};
    ext.session = session;
    ext.mediaPool = pool;
    std::snprintf(ext.volser, sizeof ext.volser, "%s", volser);
    return ext;
}

// A library LIB1 with a drive, a slot 7 and an allocated cartridge VOL001
// (home slot 7) in the application pool "Pools".
sweep::Stage volumeInLibrary(bool mounted)
{
    sweep::Stage stage;
    SmallWorld world = buildSmallWorld();
    stage.pool = world.pool;
    NTMS_GUID drive = rsmsim::addDrive(world.library, "\\\\.\\Tape0");
    rsmsim::CartridgeSpec spec;
    spec.library = world.library;
    spec.mediaType = world.lto;
    spec.homeSlot = rsmsim::addSlot(world.library, 7);
    spec.pool = world.pool;
    spec.barCode = "ABC123";
    spec.sequenceNumber = "0042";
    spec.sides[0].labelId = "VOL001";
    spec.allocated = true;
    rsmsim::Cartridge cartridge = rsmsim::addCartridge(spec);
    stage.lmid = cartridge.logicalMedia.at(0);
    stage.part = cartridge.sides.at(0);
    stage.physical = cartridge.physical;
    if (mounted) rsmsim::loadDrive(drive, stage.part);
    stage.session = OpenNtmsSessionA(nullptr, "test", 0);
    stage.ext = extFor(stage.session, stage.pool);
    stage.ext.LMID = stage.lmid;
    return stage;
}

// The instance's pools as the pool build leaves them, with a volume VOL007
// in the given place.
enum class Place { RequestPool, ApplicationImport, RsmImport };
sweep::Stage specificVolume(Place place)
{
    sweep::Stage stage;
    InstanceWorld world = InstanceWorld::build();
    world.addVolume(world.library, {"VOL001"}, true);
    world.addVolume(world.importLto, {"VOL002"});
    switch (place) {
    case Place::RequestPool:
        world.addVolume(world.library, {"vol007"}, true);
        break;
    case Place::ApplicationImport:
        world.addVolume(world.importLto, {"VOL007"});
        break;
    case Place::RsmImport:
        world.addVolume(rsmsim::importPool(world.lto), {"VOL007"});
        break;
    }
    stage.session = OpenNtmsSessionA(nullptr, "test", 0);
    stage.ext = extFor(stage.session, world.library, "VOL007");
    return stage;
}

sweep::Stage sessionOnly()
{
    sweep::Stage stage;
    stage.session = OpenNtmsSessionA(nullptr, "test", 0);
    return stage;
}

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> all;
    auto add = [&](const char* name, std::function<sweep::Stage()> arrange,
                   std::function<int(sweep::Stage&, RsmStatus&)> act) {
        Scenario s;
        s.name = name;
        s.arrange = std::move(arrange);
        s.act = std::move(act);
        all.push_back(std::move(s));
        return &all.back();
    };

    add(
        "LibInitialize",
        [] {
            InstanceWorld::build();
            return sweep::Stage{};
        },
        [](sweep::Stage& st, RsmStatus& status) { return rsmLibInitialize(&st.handedOut, &st.pool, "LIB1", &status); });
    add("Terminate", sessionOnly, [](sweep::Stage& st, RsmStatus&) { return rsmTerminate(st.session); })->noStatus =
        true;
    add(
        "DismountAllDrives",
        [] {
            SmallWorld world = buildSmallWorld({.pool = false});
            for (int i = 0; i < 3; ++i) {
                NTMS_GUID drive = rsmsim::addDrive(world.library, "\\\\.\\Tape" + std::to_string(i));
                if (i == 1) continue; // an empty drive between two loaded ones
                rsmsim::CartridgeSpec spec;
                spec.library = world.library;
                spec.mediaType = world.lto;
                spec.sides[0].labelId = "VOL00" + std::to_string(i);
                spec.allocated = true;
                rsmsim::loadDrive(drive, rsmsim::addCartridge(spec).sides.at(0));
            }
            return sweep::Stage{};
        },
        [](sweep::Stage&, RsmStatus& status) { return rsmDismountAllDrives(&status); })
        ->driveSweep = true;
    add(
        "BuildMediaPool",
        [] {
            NTMS_GUID lto = rsmsim::addMediaType("LTO");
            rsmsim::LibrarySpec library;
            library.name = "RSM library";
            library.mediaTypes = {rsmsim::addMediaType("DLT"), lto};
            rsmsim::addLibrary(library);
            return sessionOnly();
        },
        [](sweep::Stage& st, RsmStatus& status) { return rsmBuildMediaPool(st.session, "LIB1", "LTO", &status); });
    add(
        "DestroyMediaPool",
        [] {
            InstanceWorld::build();
            return sessionOnly();
        },
        [](sweep::Stage& st, RsmStatus& status) { return rsmDestroyMediaPool(st.session, "LIB1", &status); });
    add(
        "AllocateFromScratch",
        [] {
            SmallWorld world = buildSmallWorld({.library = false});
            addCartridgeOf(world.lto, world.pool, {""});
            sweep::Stage stage = sessionOnly();
            stage.ext = extFor(stage.session, world.pool);
            return stage;
        },
        [](sweep::Stage& st, RsmStatus& status) { return rsmAllocateFromScratch(&st.ext, kTlim, &status); });
    auto specific = [](sweep::Stage& st, RsmStatus& status) { return rsmGetSpecificVolser(&st.ext, kTlim, &status); };
    add(
        "SpecificInRequestPool", [] { return specificVolume(Place::RequestPool); }, specific)
        ->walks = true;
    add(
        "SpecificReclaimed", [] { return specificVolume(Place::ApplicationImport); }, specific)
        ->walks = true;
    add(
        "SpecificFromRsmsImport", [] { return specificVolume(Place::RsmImport); }, specific)
        ->walks = true;
    add(
        "Delete", [] { return volumeInLibrary(false); },
        [](sweep::Stage& st, RsmStatus& status) { return rsmDelete("VOL001", st.session, &st.pool, &status); });
    add(
        "DeleteById", [] { return volumeInLibrary(false); },
        [](sweep::Stage& st, RsmStatus& status) { return rsmDeleteById(&st.lmid, st.session, &status); });
    add(
        "MountMedia", [] { return volumeInLibrary(false); },
        [](sweep::Stage& st, RsmStatus& status) {
            return rsmMountMedia(&st.ext, NTMS_MOUNT_READ | NTMS_MOUNT_WRITE, 30000, &status);
        });
    add(
        "Dismount", [] { return volumeInLibrary(true); },
        [](sweep::Stage& st, RsmStatus& status) { return rsmDismount(st.session, &st.lmid, &status); });
    auto eject = [](sweep::Stage& st, RsmStatus& status) {
        return rsmEjectMedia("VOL001", st.session, &st.pool, &status);
    };
    add(
        "EjectWide", [] { return volumeInLibrary(false); }, eject)
        ->wideRequest = true;
    Scenario* ansi = add(
        "EjectWideRefused",
        [] {
            sweep::Stage stage = volumeInLibrary(false);
            rsmsim::injectFault(Op::SubmitNtmsOperatorRequestW, ERROR_ACCESS_DENIED);
            return stage;
        },
        eject);
    ansi->wideRequest = true;
    ansi->arranged = [](const FiredFault& f) { return !f.localAlloc && f.op == Op::SubmitNtmsOperatorRequestW; };
    add(
        "QueryMedia", [] { return volumeInLibrary(false); },
        [](sweep::Stage& st, RsmStatus& status) {
            return rsmQueryMedia("VOL001", st.session, &st.pool, &st.isOnline, &status);
        });
    add(
        "GetPData", [] { return volumeInLibrary(false); },
        [](sweep::Stage& st, RsmStatus& status) {
            return rsmGetPData(st.session, &st.physical, st.barCode, &st.barCodeLength, st.sequenceNumber, &status);
        });
    add(
        "UpdateRsmDB", [] { return volumeInLibrary(false); },
        [](sweep::Stage& st, RsmStatus& status) {
            char label[80];
            std::memset(label, ' ', sizeof label);
            std::memcpy(label, "VOL1VOL009", 10);
            return rsmUpdateRsmDB(st.session, &st.lmid, &st.part, "VOL009", sizeof label, label, &status);
        });
    return all;
}

// ---- the sweep -----------------------------------------------------------

class FaultSweepTest : public LibraryTest, public ::testing::WithParamInterface<Scenario> {
  protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        initialize("Pools", "Server", "Main", ejectMessage);
        traceOn();
    }

    // Runs the scenario afresh with the faults that inject places.
    Outcome outcome(const std::function<void()>& inject) { return sweep::runScenario(GetParam(), inject); }

    // What every faulted run must show; describes the faults on failure.
    void check(const Outcome& r, const std::string& faults)
    {
        const Scenario& s = GetParam();
        SCOPED_TRACE(s.name + ": " + faults);
        EXPECT_EQ(r.liveLocalAllocs, 0);
        EXPECT_EQ(r.loadedModules, 0u);
        for (HANDLE session : r.sessionsLeftOpen)
            EXPECT_TRUE(r.closeAttempted(session)) << "session " << handleText(session) << " left open";
        if (r.code == 0) {
            for (const FiredFault& f : r.fired)
                EXPECT_NE(fallbackFor(s, r, f), nullptr)
                    << "success after " << sweep::describe(f) << ", status " << sweep::describe(r.status);
            return;
        }
        if (s.noStatus) return;
        EXPECT_TRUE(sweep::statusNamesFaultOrLater(r))
            << "code " << r.code << " with status " << sweep::describe(r.status) << " after "
            << sweep::describe(r.fired.front());
    }
};

TEST_P(FaultSweepTest, EveryFaultEndsCleanly)
{
    const Scenario& s = GetParam();
    Outcome clean = outcome([] {});
    ASSERT_EQ(clean.code, 0) << s.name << " fails without faults: " << sweep::describe(clean.status);
    ASSERT_TRUE(clean.fired.empty());
    ASSERT_FALSE(clean.calls.empty());

    // Each RSM call in turn, with each result.
    for (DWORD result : kResults) {
        for (unsigned k = 1;; ++k) {
            Outcome r = outcome([&] { rsmsim::injectFaultAtCall(result, k); });
            if (r.fired.empty()) break;
            check(r, "call " + std::to_string(k) + " answers " + std::to_string(result));
        }
    }

    // Each LocalAlloc in turn, alone and then with each result on every
    // RSM call after it.
    for (unsigned n = 1;; ++n) {
        Outcome r = outcome([&] { rsmsim::failLocalAlloc(n); });
        if (r.fired.empty()) break;
        check(r, "LocalAlloc " + std::to_string(n) + " fails");
        auto before = static_cast<unsigned>(r.fired[0].calls);
        for (DWORD second : kResults) {
            for (unsigned k = before + 1;; ++k) {
                Outcome pair = outcome([&] {
                    rsmsim::failLocalAlloc(n);
                    rsmsim::injectFaultAtCall(second, k);
                });
                if (pair.fired.size() < 2) break;
                check(pair, "LocalAlloc " + std::to_string(n) + " fails, call " + std::to_string(k) + " answers " +
                                std::to_string(second));
            }
        }
    }

    // Pairs, with the trace off: a first fault with each result, and a
    // second one with each result on every RSM call after it, or on every
    // LocalAlloc after it (the enlarged lists are allocated only after a
    // first enumeration answered 122).
    rsmTraceSet(nullptr, -1, 0);
    for (DWORD first : kResults) {
        for (unsigned k = 1;; ++k) {
            bool firstFired = false;
            for (DWORD second : kResults) {
                for (unsigned later = 1;; ++later) {
                    Outcome r = outcome([&] {
                        rsmsim::injectFaultAtCall(first, k);
                        rsmsim::injectFaultAtCall(second, k + later);
                    });
                    firstFired = !r.fired.empty();
                    if (r.fired.size() < 2) break;
                    check(r, "call " + std::to_string(k) + " answers " + std::to_string(first) + ", call " +
                                 std::to_string(k + later) + " answers " + std::to_string(second));
                }
            }
            if (!firstFired) break;
            for (unsigned n = 1;; ++n) {
                Outcome r = outcome([&] {
                    rsmsim::injectFaultAtCall(first, k);
                    rsmsim::failLocalAlloc(n);
                });
                if (r.fired.size() < 2) {
                    if (r.fired.empty() || !r.fired[0].localAlloc) break;
                    continue; // the LocalAlloc failed before the first fault's call
                }
                check(r, "call " + std::to_string(k) + " answers " + std::to_string(first) + ", LocalAlloc " +
                             std::to_string(n) + " fails");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, FaultSweepTest, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& param) { return param.param.name; });

} // namespace

// A cartridge moved from a slot into a drive and back on a virtual tape
// library (tgt on the loopback), side by side: the two MOVE MEDIUM
// commands sent straight through libiscsi (the reference), the same two
// moves through the SCSI library, the four commands a mount and dismount
// send, and the host's mount and dismount of a volume through the library
// and the world's service, which drives the same changer; beside them the
// service's own part, on a library of the model alone in the same world:
// one request that changes nothing, the two operations asked of RSM
// straight, and the host's mount and dismount.
#include <benchmark/benchmark.h>

#include "iscsi_device.h"
#include "scsi_library.h"
#include "support/virtual_tape_library.h"

#include "ravidevi.h"
#include <rsmsim/client.h>
#include <rsmsim/control.h>

extern "C" {
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>
}

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using rsmsim::physical::testing::VirtualTapeLibrary;
namespace scsi = rsmsim::physical::scsi;

// One library for the whole run, ended at exit.
VirtualTapeLibrary* library(std::string& whyNot)
{
    static std::string reason;
    static std::unique_ptr<VirtualTapeLibrary> vtl = [] {
        bool unavailable = false;
        return VirtualTapeLibrary::start({}, reason, unavailable);
    }();
    whyNot = reason;
    return vtl.get();
}

bool moveDirect(iscsi_context* context, int lun, std::uint16_t transport, std::uint16_t source,
                std::uint16_t destination)
{
    scsi::Cdb cdb = scsi::moveMedium(transport, source, destination);
    scsi_task* task = scsi_create_task(cdb.length, cdb.bytes.data(), SCSI_XFER_NONE, 0);
    scsi_task* done = iscsi_scsi_command_sync(context, lun, task, nullptr);
    bool good = done && done->status == SCSI_STATUS_GOOD;
    scsi_free_scsi_task(task);
    return good;
}

void BM_TwoMovesDirectThroughLibiscsi(benchmark::State& state)
{
    std::string whyNot;
    VirtualTapeLibrary* vtl = library(whyNot);
    if (!vtl) {
        state.SkipWithError(whyNot.c_str());
        return;
    }
    iscsi_context* context = iscsi_create_context("iqn.2026-12.org.ravidevi.bench:direct");
    iscsi_url* url = iscsi_parse_full_url(context, vtl->changerUrl().c_str());
    iscsi_set_targetname(context, url->target);
    iscsi_set_session_type(context, ISCSI_SESSION_NORMAL);
    if (iscsi_full_connect_sync(context, url->portal, url->lun) != 0) {
        state.SkipWithError(iscsi_get_error(context));
    } else {
        for (auto _ : state) {
            if (!moveDirect(context, url->lun, vtl->transportAddress(), vtl->slotAddress(0), vtl->driveAddress(0)) ||
                !moveDirect(context, url->lun, vtl->transportAddress(), vtl->driveAddress(0), vtl->slotAddress(0))) {
                state.SkipWithError("move medium failed");
                break;
            }
        }
        iscsi_logout_sync(context);
    }
    iscsi_destroy_url(url);
    iscsi_destroy_context(context);
}

void BM_TwoMovesThroughTheScsiLibrary(benchmark::State& state)
{
    std::string whyNot;
    VirtualTapeLibrary* vtl = library(whyNot);
    if (!vtl) {
        state.SkipWithError(whyNot.c_str());
        return;
    }
    scsi::ScsiLibrary changer(std::make_unique<scsi::IscsiDevice>(vtl->changerUrl(), scsi::IscsiDevice::Options{}), {});
    rsmsim::physical::ElementMap map;
    if (!changer.readElementMap(map)) {
        state.SkipWithError("read element status failed");
        return;
    }
    for (auto _ : state) {
        if (!changer.moveMedium(vtl->slotAddress(0), vtl->driveAddress(0)) ||
            !changer.moveMedium(vtl->driveAddress(0), vtl->slotAddress(0))) {
            state.SkipWithError("move medium failed");
            break;
        }
    }
}

// The host's mount and dismount of one volume through the library and the
// world's service, which drives the same changer: the two moves, with the
// drive's readiness asked after the mount and its unload before the
// dismount, and the library's and the service's own work around them.
class ServiceWorld {
  public:
    static ServiceWorld* get(std::string& whyNot)
    {
        static std::string reason;
        static std::unique_ptr<ServiceWorld> world = [] {
            auto made = std::unique_ptr<ServiceWorld>(new ServiceWorld);
            if (!made->build(reason)) made.reset();
            return made;
        }();
        whyNot = reason;
        return world.get();
    }
    ~ServiceWorld()
    {
        rsmTerminate(ext.session);
        rsmTerminate(plainExt.session);
        std::string error;
        rsmsim::stopWorldService(path_, error);
        std::filesystem::remove_all(dir_);
    }

    RsmExt ext{};      // a volume of LIB1, behind the changer
    RsmExt plainExt{}; // a volume of LIB2, the model alone

  private:
    ServiceWorld() = default;
    bool build(std::string& whyNot)
    {
        VirtualTapeLibrary* vtl = library(whyNot);
        if (!vtl) return false;
        std::string pattern = (std::filesystem::temp_directory_path() / "changer-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return false;
        dir_ = pattern;
        path_ = (dir_ / "world.db").string();
        if (!rsmsim::useWorld(path_, whyNot)) return false;
        rsmsim::reset();
        NTMS_GUID lto = rsmsim::addMediaType("LTO", 1);
        NTMS_GUID lib = rsmsim::addLibrary({.name = "LIB1", .mediaTypes = {lto}});
        std::string binding = "{\"changer\": \"" + vtl->changerUrl() +
                              "\", \"drives\": [{\"device\": \"\\\\\\\\.\\\\Tape0\", \"lun\": 1}, "
                              "{\"device\": \"\\\\\\\\.\\\\Tape1\", \"lun\": 2}]}";
        rsmsim::attachChanger(lib, binding);
        // Beside it a library of the model alone, with one drive, one slot
        // and one cartridge: the service's own part of a mount.  Its media
        // type is its own, so that its scratch volume is its own cartridge
        // and not one of the changer's (the free pool of a media type spans
        // the libraries).
        NTMS_GUID dlt = rsmsim::addMediaType("DLT", 1);
        NTMS_GUID plain = rsmsim::addLibrary({.name = "LIB2", .mediaTypes = {dlt}});
        rsmsim::addDrive(plain, "\\\\.\\Tape9");
        rsmsim::CartridgeSpec spec;
        spec.library = plain;
        spec.mediaType = dlt;
        spec.homeSlot = rsmsim::addSlot(plain, 1);
        spec.barCode = "PLAIN1";
        rsmsim::addCartridge(spec);
        RsmSysInfo info{};
        info.version = RSM_SYSINFO_VERSION;
        std::strcpy(info.TopPoolName, "Pools");
        std::strcpy(info.ApplName, "Server");
        std::strcpy(info.InstanceName, "Main");
        RsmStatus status{};
        HANDLE builder = OpenNtmsSessionA(nullptr, "bench", 0);
        NTMS_GUID pool{};
        NTMS_GUID plainPool{};
        if (rsmSysInitialize(&info, &status) != RSM_SUCCESS ||
            rsmBuildMediaPool(builder, "LIB1", "LTO", &status) != RSM_SUCCESS ||
            rsmBuildMediaPool(builder, "LIB2", "DLT", &status) != RSM_SUCCESS ||
            rsmLibInitialize(&ext.session, &pool, "LIB1", &status) != RSM_SUCCESS ||
            rsmLibInitialize(&plainExt.session, &plainPool, "LIB2", &status) != RSM_SUCCESS) {
            whyNot = std::string("the host's start failed at ") + status.funcName;
            return false;
        }
        CloseNtmsSession(builder);
        ext.mediaPool = pool;
        plainExt.mediaPool = plainPool;
        if (rsmAllocateFromScratch(&ext, 5000, &status) != RSM_SUCCESS ||
            rsmAllocateFromScratch(&plainExt, 5000, &status) != RSM_SUCCESS) {
            whyNot = "no volume to mount";
            return false;
        }
        NTMS_OBJECTINFORMATIONA medium{};
        if (!rsmsim::peek(plainExt.PMID, medium) || !rsmsim::sameId(medium.Info.PhysicalMedia.CurrentLibrary, plain)) {
            whyNot = "the model's volume is not in the model's library";
            return false;
        }
        return true;
    }

    std::filesystem::path dir_;
    std::string path_;
};

void mountAndDismount(benchmark::State& state, bool changer)
{
    std::string whyNot;
    ServiceWorld* world = ServiceWorld::get(whyNot);
    if (!world) {
        state.SkipWithError(whyNot.c_str());
        return;
    }
    RsmExt& ext = changer ? world->ext : world->plainExt;
    RsmStatus status{};
    for (auto _ : state) {
        ext.driveId = NTMS_GUID{};
        if (rsmMountMedia(&ext, 0, 5000, &status) != RSM_SUCCESS ||
            rsmDismount(ext.session, &ext.LMID, &status) != RSM_SUCCESS) {
            state.SkipWithError("mount or dismount failed");
            break;
        }
    }
}

void BM_MountAndDismountThroughTheLibraryAndService(benchmark::State& state) { mountAndDismount(state, true); }
void BM_MountAndDismountOfTheModelAloneThroughTheService(benchmark::State& state) { mountAndDismount(state, false); }

// The parts of the model alone's row: the same two operations asked of
// RSM straight (two requests, each with its commit, without the library),
// and the third request the library makes, the drive's
// GetNtmsObjectInformation, which reads and commits nothing.
void BM_MountAndDismountRequestsOfTheModelAlone(benchmark::State& state)
{
    std::string whyNot;
    ServiceWorld* world = ServiceWorld::get(whyNot);
    if (!world) {
        state.SkipWithError(whyNot.c_str());
        return;
    }
    RsmExt& ext = world->plainExt;
    for (auto _ : state) {
        NTMS_GUID drive{};
        if (MountNtmsMedia(ext.session, &ext.LMID, &drive, 1, 0, NTMS_PRIORITY_NORMAL, 5000, nullptr) != 0 ||
            DismountNtmsMedia(ext.session, &ext.LMID, 1, 0) != 0) {
            state.SkipWithError("mount or dismount failed");
            break;
        }
    }
}

void BM_OneRequestThatChangesNothing(benchmark::State& state)
{
    std::string whyNot;
    ServiceWorld* world = ServiceWorld::get(whyNot);
    if (!world) {
        state.SkipWithError(whyNot.c_str());
        return;
    }
    RsmExt& ext = world->plainExt;
    RsmStatus status{};
    ext.driveId = NTMS_GUID{};
    if (rsmMountMedia(&ext, 0, 5000, &status) != RSM_SUCCESS) {
        state.SkipWithError("mount failed");
        return;
    }
    for (auto _ : state) {
        NTMS_OBJECTINFORMATIONA drive{};
        drive.dwSize = sizeof drive;
        drive.dwType = NTMS_DRIVE;
        if (GetNtmsObjectInformationA(ext.session, &ext.driveId, &drive) != 0) {
            state.SkipWithError("no drive information");
            break;
        }
    }
    rsmDismount(ext.session, &ext.LMID, &status);
}

// The four commands that the service sends for a mount and a dismount,
// straight through libiscsi: MOVE MEDIUM slot -> drive, TEST UNIT READY to
// the drive, LOAD UNLOAD (unload) to the drive, MOVE MEDIUM drive -> slot.
bool commandDirect(iscsi_context* context, int lun, const scsi::Cdb& cdb)
{
    scsi_task* task = scsi_create_task(cdb.length, const_cast<unsigned char*>(cdb.bytes.data()), SCSI_XFER_NONE, 0);
    scsi_task* done = iscsi_scsi_command_sync(context, lun, task, nullptr);
    bool good = done && done->status == SCSI_STATUS_GOOD;
    scsi_free_scsi_task(task);
    return good;
}

iscsi_context* connectDirect(const std::string& address, const char* initiator, int& lun)
{
    iscsi_context* context = iscsi_create_context(initiator);
    iscsi_url* url = iscsi_parse_full_url(context, address.c_str());
    iscsi_set_targetname(context, url->target);
    iscsi_set_session_type(context, ISCSI_SESSION_NORMAL);
    lun = url->lun;
    bool connected = iscsi_full_connect_sync(context, url->portal, url->lun) == 0;
    iscsi_destroy_url(url);
    if (connected) return context;
    iscsi_destroy_context(context);
    return nullptr;
}

void BM_FourCommandsDirectThroughLibiscsi(benchmark::State& state)
{
    std::string whyNot;
    VirtualTapeLibrary* vtl = library(whyNot);
    if (!vtl) {
        state.SkipWithError(whyNot.c_str());
        return;
    }
    int changerLun = 0, driveLun = 0;
    iscsi_context* changer = connectDirect(vtl->changerUrl(), "iqn.2026-12.org.ravidevi.bench:changer", changerLun);
    iscsi_context* drive = connectDirect(vtl->driveUrl(1), "iqn.2026-12.org.ravidevi.bench:drive", driveLun);
    if (!changer || !drive) {
        state.SkipWithError("no connection");
    } else {
        const auto slot = vtl->slotAddress(5), to = vtl->driveAddress(1), picker = vtl->transportAddress();
        // A new connection's first command meets the unit attention of its
        // log-in; it is taken here, before the timing.
        commandDirect(changer, changerLun, scsi::testUnitReady());
        commandDirect(drive, driveLun, scsi::testUnitReady());
        for (auto _ : state) {
            if (!commandDirect(changer, changerLun, scsi::moveMedium(picker, slot, to)) ||
                !commandDirect(drive, driveLun, scsi::testUnitReady()) ||
                !commandDirect(drive, driveLun, scsi::loadUnload(false, false)) ||
                !commandDirect(changer, changerLun, scsi::moveMedium(picker, to, slot))) {
                state.SkipWithError(
                    ("a command failed: " + std::string(iscsi_get_error(changer)) + " / " + iscsi_get_error(drive))
                        .c_str());
                break;
            }
        }
    }
    for (iscsi_context* context : {changer, drive})
        if (context) {
            iscsi_logout_sync(context);
            iscsi_destroy_context(context);
        }
}

BENCHMARK(BM_TwoMovesDirectThroughLibiscsi)->UseRealTime();
BENCHMARK(BM_TwoMovesThroughTheScsiLibrary)->UseRealTime();
BENCHMARK(BM_FourCommandsDirectThroughLibiscsi)->UseRealTime();
BENCHMARK(BM_OneRequestThatChangesNothing)->UseRealTime();
BENCHMARK(BM_MountAndDismountRequestsOfTheModelAlone)->UseRealTime();
BENCHMARK(BM_MountAndDismountOfTheModelAloneThroughTheService)->UseRealTime();
BENCHMARK(BM_MountAndDismountThroughTheLibraryAndService)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

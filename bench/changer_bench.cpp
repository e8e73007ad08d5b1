// A cartridge moved from a slot into a drive and back on a virtual tape
// library (tgt on the loopback), side by side: the two MOVE MEDIUM
// commands sent straight through libiscsi (the reference), the same two
// moves through the SCSI library, and the host's mount and dismount of a
// volume through the library and the world's service, which drives the
// same changer.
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
        std::string error;
        rsmsim::stopWorldService(path_, error);
        std::filesystem::remove_all(dir_);
    }

    RsmExt ext{};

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
        RsmSysInfo info{};
        info.version = RSM_SYSINFO_VERSION;
        std::strcpy(info.TopPoolName, "Pools");
        std::strcpy(info.ApplName, "Server");
        std::strcpy(info.InstanceName, "Main");
        RsmStatus status{};
        HANDLE builder = OpenNtmsSessionA(nullptr, "bench", 0);
        NTMS_GUID pool{};
        if (rsmSysInitialize(&info, &status) != RSM_SUCCESS ||
            rsmBuildMediaPool(builder, "LIB1", "LTO", &status) != RSM_SUCCESS ||
            rsmLibInitialize(&ext.session, &pool, "LIB1", &status) != RSM_SUCCESS) {
            whyNot = std::string("the host's start failed at ") + status.funcName;
            return false;
        }
        CloseNtmsSession(builder);
        ext.mediaPool = pool;
        if (rsmAllocateFromScratch(&ext, 5000, &status) != RSM_SUCCESS) {
            whyNot = "no volume to mount";
            return false;
        }
        return true;
    }

    std::filesystem::path dir_;
    std::string path_;
};

void BM_MountAndDismountThroughTheLibraryAndService(benchmark::State& state)
{
    std::string whyNot;
    ServiceWorld* world = ServiceWorld::get(whyNot);
    if (!world) {
        state.SkipWithError(whyNot.c_str());
        return;
    }
    RsmStatus status{};
    for (auto _ : state) {
        world->ext.driveId = NTMS_GUID{};
        if (rsmMountMedia(&world->ext, 0, 5000, &status) != RSM_SUCCESS ||
            rsmDismount(world->ext.session, &world->ext.LMID, &status) != RSM_SUCCESS) {
            state.SkipWithError("mount or dismount failed");
            break;
        }
    }
}

BENCHMARK(BM_TwoMovesDirectThroughLibiscsi)->UseRealTime();
BENCHMARK(BM_TwoMovesThroughTheScsiLibrary)->UseRealTime();
BENCHMARK(BM_MountAndDismountThroughTheLibraryAndService)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

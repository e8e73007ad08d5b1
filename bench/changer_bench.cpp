// A cartridge moved from a slot into a drive and back on a virtual tape
// library (tgt on the loopback), side by side: the two MOVE MEDIUM
// commands sent straight through libiscsi (the reference), and the same
// two moves through the SCSI library.  Mount and dismount through the
// library and the world's service take their place beside these once the
// service drives a changer.
#include <benchmark/benchmark.h>

#include "iscsi_device.h"
#include "scsi_library.h"
#include "support/virtual_tape_library.h"

extern "C" {
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>
}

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
    scsi::ScsiLibrary changer(std::make_unique<scsi::IscsiDevice>(vtl->changerUrl(), scsi::IscsiDevice::Options{}),
                              {});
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

BENCHMARK(BM_TwoMovesDirectThroughLibiscsi)->UseRealTime();
BENCHMARK(BM_TwoMovesThroughTheScsiLibrary)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

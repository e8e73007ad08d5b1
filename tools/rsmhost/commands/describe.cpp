// `describe BARCODE|VOLUME|ID`: all that the world knows of one cartridge
// and its sides, found as the id-taking commands find a volume.
#include "commands/handlers.h"

#include "world/text.h"
#include "world/world_view.h"

#include <rsmsim/control.h>

#include <cstdio>

namespace rsmhost {

namespace {

// Resolves the first argument to a volume, follows that volume's pmid to a cartridge, and reports
// the cartridge twice: as a JSON object in the run's result and, unless --json or quiet output is
// asked for, as a table on stdout. The handler reads the world document once and takes the rest
// from the view built on it. Gaps are shown in words or as "-" in the table, while the JSON
// carries null for a missing library, home slot or logical media.
bool isNull(const NTMS_GUID& id) { return rsmsim::isNullId(id); }

std::string whereText(const WorldView& view, const CartridgeView& cartridge)
{
    // The order decides the answer: no library comes before all else, then a drive, then the home
    // slot. A cartridge in a drive may still have a home slot, so testing the slot first would
    // hide the drive.
    if (isNull(cartridge.library)) return "offline";
    if (!isNull(cartridge.drive)) {
        for (const auto& drive : view.drives)
            if (rsmsim::sameId(drive.id, cartridge.drive)) return drive.name + " (" + drive.deviceName + ")";
    }
    // Also reached when the cartridge's drive id matches no drive in the view. A home slot without
    // a number falls through to the general words.
    if (auto number = view.slotNumber(cartridge.homeSlot)) return "slot " + std::to_string(*number);
    return "in the library";
}

} // namespace

int runDescribe(Run& run)
{
    Json world;
    std::string error;
    if (!readWorldDocument(run.invocation.world, world, error)) {
        complain(error);
        return kExitWorldRefused;
    }
    WorldView view = WorldView::of(world);
    std::optional<Volume> volume = findVolume(view, run.invocation.args[0], error);
    // Null both when no volume was found and when the volume's cartridge is not in the view; the
    // message below tells the two apart by testing volume.
    const CartridgeView* cartridge = volume ? view.cartridge(volume->ids.pmid) : nullptr;
    if (!cartridge) {
        complain(volume ? "the volume " + run.invocation.args[0] + " has no cartridge in this world" : error);
        return kExitNotFound;
    }
    const std::string where = whereText(view, *cartridge);
    const std::string home =
        view.slotNumber(cartridge->homeSlot) ? std::to_string(*view.slotNumber(cartridge->homeSlot)) : "-";
    Json sides = Json::array();
    for (const auto& side : cartridge->sides) {
        Json one{{"id", rsmsim::idText(side.id)},
                 {"label", bytesToUtf8(side.labelId)},
                 {"labelType", bytesToUtf8(side.labelType)},
                 {"logicalMedia", isNull(side.logicalMedia) ? Json(nullptr) : Json(rsmsim::idText(side.logicalMedia))}};
        sides.push_back(one);
    }
    Json described{{"id", rsmsim::idText(cartridge->id)},
                   {"barCode", bytesToUtf8(cartridge->barCode)},
                   {"sequenceNumber", bytesToUtf8(cartridge->sequenceNumber)},
                   {"library", isNull(cartridge->library) ? Json(nullptr)
                                                          : Json(bytesToUtf8(view.libraryName(cartridge->library)))},
                   {"where", bytesToUtf8(where)},
                   {"homeSlot",
                    view.slotNumber(cartridge->homeSlot) ? Json(*view.slotNumber(cartridge->homeSlot)) : Json(nullptr)},
                   {"pool", bytesToUtf8(view.poolPath(cartridge->pool))},
                   {"sides", sides}};
    run.out.result()["cartridge"] = described;
    // The result is filled before this return, so --json has its content while the table stays
    // unprinted.
    if (run.invocation.json || run.invocation.quiet) return kExitSuccess;

    auto row = [](const std::string& key, const std::string& value) {
        std::printf("  %-14s %s\n", key.c_str(), bytesToUtf8(value).c_str());
    };
    std::printf("Cartridge %s\n",
                bytesToUtf8(cartridge->barCode.empty() ? "(no bar code)" : cartridge->barCode).c_str());
    row("id", rsmsim::idText(cartridge->id));
    row("sequence", cartridge->sequenceNumber.empty() ? "-" : cartridge->sequenceNumber);
    row("library", view.libraryName(cartridge->library));
    row("where", where);
    row("home slot", home);
    row("pool", view.poolPath(cartridge->pool));
    for (size_t i = 0; i < cartridge->sides.size(); ++i) {
        const SideView& side = cartridge->sides[i];
        // A side with neither label nor logical media reads as its id followed by "unlabelled, not
        // allocated".
        std::string words = rsmsim::idText(side.id) + "  " + (side.labelId.empty() ? "unlabelled" : side.labelId);
        words += isNull(side.logicalMedia) ? ", not allocated" : ", allocated as " + rsmsim::idText(side.logicalMedia);
        row("side " + std::to_string(i + 1), words);
    }
    return kExitSuccess;
}

} // namespace rsmhost

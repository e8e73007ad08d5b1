// The tables of `show`, the picture of `show --map` (also as JSON) and the
// list of `requests`, all drawn from a WorldView.
//
//   Table and the type names    columns as wide as their widest cell
//   printWorld                  show: libraries, drives, pools, cartridges
//   printRequests               requests
//   printMap, mapJson           show --map: each library's slots and drives
#include "world/world_print.h"

#include "world/text.h"

#include <rsmsim/control.h>

#include <algorithm>
#include <cstdio>

namespace rsmhost {

namespace {

bool same(const NTMS_GUID& a, const NTMS_GUID& b) { return rsmsim::sameId(a, b); }
bool isNull(const NTMS_GUID& id) { return rsmsim::isNullId(id); }

// Rows of cells, printed in columns as wide as their widest cell.
class Table {
  public:
    // The header is kept as row 0, so it takes part in the column widths, and a table without data
    // is one whose row count is 1.
    explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }

    // Cells are bytes of the stand-in's texts, shown as the characters of
    // the same values; widths count display columns, not bytes.
    void print(const char* title) const
    {
        std::printf("%s\n", title);
        std::vector<size_t> widths;
        for (const auto& row : rows_)
            for (size_t i = 0; i < row.size(); ++i) {
                // The list of widths grows as longer rows turn up, so rows need not have equal
                // numbers of cells.
                if (widths.size() <= i) widths.push_back(0);
                widths[i] = std::max(widths[i], displayWidth(bytesToUtf8(row[i])));
            }
        for (const auto& row : rows_) {
            std::string line = " ";
            for (size_t i = 0; i < row.size(); ++i) {
                std::string cell = bytesToUtf8(row[i]);
                line += " " + cell;
                // The last cell gets no padding, so lines carry no trailing blanks. Others are
                // filled to the column width plus one, and the blank before the next cell makes
                // the gap two: in a column of width 7, a cell of width 4 is followed by 4 + 1
                // blanks.
                if (i + 1 < row.size()) line += std::string(widths[i] - displayWidth(cell) + 1, ' ');
            }
            std::printf("%s\n", line.c_str());
        }
        if (rows_.size() == 1) std::printf("  (none)\n");
        std::printf("\n");
    }

  private:
    std::vector<std::vector<std::string>> rows_;
};

// A value without a case of its own keeps its number in the text, so an unexpected type still
// shows up in the table. The two name functions below do the same.
std::string libraryTypeName(DWORD type)
{
    switch (type) {
    case NTMS_LIBRARYTYPE_OFFLINE:
        return "offline";
    case NTMS_LIBRARYTYPE_ONLINE:
        return "online";
    case NTMS_LIBRARYTYPE_STANDALONE:
        return "standalone";
    default:
        return "type " + std::to_string(type);
    }
}

std::string driveStateName(DWORD state)
{
    switch (state) {
    case NTMS_DRIVESTATE_DISMOUNTED:
        return "dismounted";
    case NTMS_DRIVESTATE_MOUNTED:
        return "mounted";
    case NTMS_DRIVESTATE_LOADED:
        return "loaded";
    case NTMS_DRIVESTATE_UNLOADED:
        return "unloaded";
    case NTMS_DRIVESTATE_BEING_CLEANED:
        return "being cleaned";
    case NTMS_DRIVESTATE_DISMOUNTABLE:
        return "dismountable";
    default:
        return "state " + std::to_string(state);
    }
}

std::string poolTypeName(DWORD type)
{
    switch (type) {
    case NTMS_POOLTYPE_SCRATCH:
        return "scratch";
    case NTMS_POOLTYPE_FOREIGN:
        return "foreign";
    case NTMS_POOLTYPE_IMPORT:
        return "import";
    case NTMS_POOLTYPE_APPLICATION:
        return "application";
    default:
        return "type " + std::to_string(type);
    }
}

// "VOL001" for a labelled allocated side, "VOL001 (free)" for a labelled
// side not allocated, "(allocated)" for an allocated side without label.
std::string sideWords(const SideView& side)
{
    // A side counts as allocated when its logical media id is not null. One with neither label nor
    // allocation gives an empty text, which joined() leaves out.
    bool allocated = !isNull(side.logicalMedia);
    if (side.labelId.empty()) return allocated ? "(allocated)" : "";
    return allocated ? side.labelId : side.labelId + " (free)";
}

// Empty words are skipped without leaving a stray comma, and "-" stands for a list with nothing to
// show: {"", "VOL001", "VOL002 (free)"} becomes "VOL001, VOL002 (free)", while {""} becomes "-".
std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& word : words) {
        if (word.empty()) continue;
        text += (text.empty() ? "" : ", ") + word;
    }
    return text.empty() ? "-" : text;
}

std::string cartridgeWords(const CartridgeView& cartridge)
{
    std::vector<std::string> sides;
    for (const auto& side : cartridge.sides)
        sides.push_back(sideWords(side));
    std::string volumes = joined(sides);
    // The "-" of joined() means that no side had anything to say, so the bar code then stands
    // alone instead of being followed by "[-]".
    return cartridge.barCode + (volumes == "-" ? "" : " [" + volumes + "]");
}

} // namespace

// Cells are handed over as the view's raw bytes, since Table::print converts them to UTF-8 itself;
// converting here as well would encode characters above 0x7F twice.
void printWorld(const WorldView& view)
{
    Table libraries({"LIBRARY", "STATE", "TYPE", "DRIVES", "SLOTS", "CARTRIDGES", "MEDIA TYPES"});
    for (const auto& library : view.libraries) {
        size_t drives = std::count_if(view.drives.begin(), view.drives.end(),
                                      [&](const DriveView& d) { return same(d.library, library.id); });
        // Cartridges are counted by their library id alone, so one that sits in a drive counts
        // just like one in a slot.
        size_t media = std::count_if(view.cartridges.begin(), view.cartridges.end(),
                                     [&](const CartridgeView& c) { return same(c.library, library.id); });
        std::vector<std::string> types;
        for (const auto& type : library.mediaTypes)
            types.push_back(view.mediaTypeName(type));
        libraries.add(
            {library.name,
             library.operationalState == NTMS_READY ? "ready" : "state " + std::to_string(library.operationalState),
             libraryTypeName(library.libraryType), std::to_string(drives), std::to_string(library.slots),
             std::to_string(media), joined(types)});
    }
    libraries.print("Libraries");

    Table drives({"LIBRARY", "DRIVE", "DEVICE", "STATE", "HOLDS"});
    for (const auto& drive : view.drives) {
        const CartridgeView* held = view.cartridge(drive.loaded);
        drives.add({view.libraryName(drive.library), drive.name, drive.deviceName, driveStateName(drive.state),
                    held ? cartridgeWords(*held) : "-"});
    }
    drives.print("Drives");

    Table pools({"POOL", "TYPE", "MEDIA TYPE", "CARTRIDGES", "VOLUMES"});
    // Grouping the cartridges once spares a scan of all of them for every pool. The lists hold
    // pointers into view.cartridges, so they must not outlive the view.
    IdIndex<std::vector<const CartridgeView*>> members; // pool -> its cartridges
    for (const auto& cartridge : view.cartridges)
        members[cartridge.pool].push_back(&cartridge);
    for (const auto& pool : view.pools) {
        // The lookup makes an empty list for a pool without cartridges, which then shows 0
        // cartridges and "-" for its volumes.
        std::vector<const CartridgeView*>& inPool = members[pool.id];
        // The volumes are listed in the order of poolSeq, not in the order in which the view holds
        // the cartridges.
        std::sort(inPool.begin(), inPool.end(),
                  [](const CartridgeView* a, const CartridgeView* b) { return a->poolSeq < b->poolSeq; });
        std::vector<std::string> volumes;
        // Words are gathered per side, so a cartridge with two labelled sides adds two volumes
        // while counting as one cartridge.
        for (const auto* cartridge : inPool)
            for (const auto& side : cartridge->sides)
                volumes.push_back(sideWords(side));
        pools.add({pool.path, poolTypeName(pool.poolType), view.mediaTypeName(pool.mediaType),
                   std::to_string(inPool.size()), joined(volumes)});
    }
    pools.print("Pools and their volumes");

    Table cartridges({"BAR CODE", "SEQUENCE", "LIBRARY", "WHERE", "POOL", "SIDES"});
    for (const auto& cartridge : view.cartridges) {
        // The order of these tests matters: a cartridge in a drive can still have a home slot, and
        // testing the slot first would show it where it is not. "library" is left for one that has
        // a library but neither a drive nor a known slot number.
        std::string where = "offline";
        if (!isNull(cartridge.drive)) {
            where = view.driveName(cartridge.drive);
        } else if (auto number = view.slotNumber(cartridge.homeSlot)) {
            where = "slot " + std::to_string(*number);
        } else if (!isNull(cartridge.library)) {
            where = "library";
        }
        std::vector<std::string> sides;
        for (const auto& side : cartridge.sides)
            sides.push_back(sideWords(side));
        cartridges.add({cartridge.barCode.empty() ? "-" : cartridge.barCode,
                        cartridge.sequenceNumber.empty() ? "-" : cartridge.sequenceNumber,
                        view.libraryName(cartridge.library), where, view.poolPath(cartridge.pool), joined(sides)});
    }
    cartridges.print("Cartridges");
}

std::string ageText(std::uint64_t submitted, std::uint64_t now)
{
    // A submission time of 0 or later than now has no age. The test also protects the unsigned
    // subtraction below, which would wrap to a huge number.
    if (submitted == 0 || submitted > now) return "-";
    std::uint64_t minutes = (now - submitted) / 60;
    if (minutes == 0) return "<1m";
    if (minutes < 60) return std::to_string(minutes) + "m";
    // Two units at most are shown and the rest is cut off, not rounded: 90 minutes give "1h30m",
    // and 1500 minutes give 1500 / 1440 = 1 day and 25 % 24 = 1 hour, "1d1h".
    if (minutes < 24 * 60) return std::to_string(minutes / 60) + "h" + std::to_string(minutes % 60) + "m";
    return std::to_string(minutes / (24 * 60)) + "d" + std::to_string(minutes / 60 % 24) + "h";
}

void printRequests(const std::vector<std::pair<size_t, rsmsim::OperatorRequest>>& list, std::uint64_t now)
{
    Table requests({"#", "ID", "STATE", "AGE", "TYPE", "TEXT"});
    // The number shown is the one paired with the request by the caller, not the row's position,
    // so a list with gaps keeps its numbers.
    for (const auto& [number, request] : list)
        requests.add({std::to_string(number), rsmsim::idText(request.id), rsmsim::requestStateName(request.state),
                      ageText(request.submitted, now), rsmsim::requestTypeName(request.type), request.text});
    requests.print("Operator requests");
}

namespace {

// What a slot holds: its cartridge, or the one at home there that is in a
// drive now.
std::string slotWords(const WorldView& view, const SlotView& slot, const IdIndex<const CartridgeView*>& awayFrom)
{
    // The occupant wins over a cartridge that merely has its home here, and "?" marks an occupied
    // slot whose cartridge has no bar code, so that it can't pass for an empty one.
    if (const CartridgeView* held = view.cartridge(slot.occupant)) return held->barCode.empty() ? "?" : held->barCode;
    // An entry here means the slot's own cartridge is in a drive, shown for example as "(B1 in
    // Drive1)".
    if (auto it = awayFrom.find(slot.id); it != awayFrom.end())
        return "(" + it->second->barCode + " in " + view.driveName(it->second->drive) + ")";
    return "";
}

// Maps a home slot to its cartridge, for cartridges that have both a drive and a home slot. The
// pointers refer to the view's own cartridges, so the view must outlive the index.
IdIndex<const CartridgeView*> inDrivesByHome(const WorldView& view)
{
    IdIndex<const CartridgeView*> away;
    for (const auto& cartridge : view.cartridges)
        if (!isNull(cartridge.drive) && !isNull(cartridge.homeSlot)) away.emplace(cartridge.homeSlot, &cartridge);
    return away;
}

std::vector<const SlotView*> slotsOf(const WorldView& view, const NTMS_GUID& library)
{
    std::vector<const SlotView*> slots;
    for (const auto& slot : view.slots)
        if (same(slot.library, library)) slots.push_back(&slot);
    // Both forms of the map rely on this sorting for slots in ascending number; the view's own
    // order is not assumed.
    std::sort(slots.begin(), slots.end(), [](const SlotView* a, const SlotView* b) { return a->number < b->number; });
    return slots;
}

// The text must be UTF-8 already, as its width is measured in display columns. A text wider than
// asked comes back whole; without the comparison the unsigned difference would wrap.
std::string padTo(const std::string& utf8, size_t width)
{
    size_t shown = displayWidth(utf8);
    return utf8 + std::string(shown < width ? width - shown : 0, ' ');
}

} // namespace

void printMap(const WorldView& view)
{
    IdIndex<const CartridgeView*> away = inDrivesByHome(view);
    for (const auto& library : view.libraries) {
        std::vector<const SlotView*> slots = slotsOf(view, library.id);
        std::printf("%s (%s)\n", bytesToUtf8(library.name).c_str(),
                    library.operationalState == NTMS_READY ? "ready" : "not ready");
        for (const auto& drive : view.drives) {
            if (!same(drive.library, library.id)) continue;
            const CartridgeView* held = view.cartridge(drive.loaded);
            std::printf("  %s %s [%s]\n", padTo(bytesToUtf8(drive.name), 8).c_str(),
                        padTo(bytesToUtf8(drive.deviceName), 10).c_str(),
                        held ? bytesToUtf8(cartridgeWords(*held)).c_str() : "empty");
        }
        // Five slots to a row, each cell as wide as the widest.
        size_t width = 6;
        // cells runs parallel to slots and holds converted text. The width starts at 6 so that a
        // library of empty slots still gets visible boxes.
        std::vector<std::string> cells;
        for (const auto* slot : slots) {
            cells.push_back(bytesToUtf8(slotWords(view, *slot, away)));
            width = std::max(width, displayWidth(cells.back()));
        }
        for (size_t i = 0; i < slots.size(); ++i) {
            char number[16];
            // The number takes at least four places, which keeps the boxes aligned up to slot
            // 9999; the buffer has room for all ten digits of a 32-bit number.
            std::snprintf(number, sizeof number, "%4u", static_cast<unsigned>(slots[i]->number));
            std::printf("%s%s [%s]", i % 5 == 0 ? "  " : " ", number,
                        padTo(cells[i].empty() ? std::string(width, '.') : cells[i], width).c_str());
            // Rows break by position, not by slot number. With 7 slots, lines end after i = 4 and
            // i = 6; the second test closes a short last row and adds no extra line when the count
            // is a multiple of five.
            if (i % 5 == 4 || i + 1 == slots.size()) std::printf("\n");
        }
        if (slots.empty()) std::printf("  (no slots)\n");
        std::printf("\n");
    }
    // Cartridges without a library appear under none of the libraries above, so they are gathered
    // separately; joined() turns an empty list into "-".
    std::vector<std::string> offline;
    for (const auto& cartridge : view.cartridges)
        if (isNull(cartridge.library)) offline.push_back(cartridge.barCode.empty() ? "?" : cartridge.barCode);
    std::printf("Offline: %s\n", bytesToUtf8(joined(offline)).c_str());
}

Json mapJson(const WorldView& view)
{
    IdIndex<const CartridgeView*> away = inDrivesByHome(view);
    // An id that finds no cartridge gives JSON null, whereas a cartridge without a bar code gives
    // an empty text, so a reader can tell the two apart; the printed map uses "?" for the latter.
    auto holds = [&](const NTMS_GUID& id) -> Json {
        const CartridgeView* held = view.cartridge(id);
        return held ? Json(bytesToUtf8(held->barCode)) : Json(nullptr);
    };
    Json libraries = Json::array();
    for (const auto& library : view.libraries) {
        Json drives = Json::array();
        for (const auto& drive : view.drives)
            if (same(drive.library, library.id))
                drives.push_back({{"name", bytesToUtf8(drive.name)},
                                  {"deviceName", bytesToUtf8(drive.deviceName)},
                                  {"holds", holds(drive.loaded)}});
        Json slots = Json::array();
        for (const auto* slot : slotsOf(view, library.id)) {
            Json entry{{"number", slot->number}, {"holds", holds(slot->occupant)}};
            // homeOf is added just for a slot that is empty now while its cartridge is in a drive;
            // in other slots the member is absent, not null.
            if (auto it = away.find(slot->id); it != away.end() && isNull(slot->occupant))
                entry["homeOf"] = bytesToUtf8(it->second->barCode);
            slots.push_back(entry);
        }
        libraries.push_back({{"name", bytesToUtf8(library.name)}, {"drives", drives}, {"slots", slots}});
    }
    Json offline = Json::array();
    for (const auto& cartridge : view.cartridges)
        if (isNull(cartridge.library)) offline.push_back(bytesToUtf8(cartridge.barCode));
    // Json is an ordered type, so the members come out in the order written here.
    return {{"libraries", libraries}, {"offline", offline}};
}

} // namespace rsmhost

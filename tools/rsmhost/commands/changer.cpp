// The commands of a library behind a real changer: attach binds it,
// changer shows the binding, inventory reads the element map again.
#include "commands/handlers.h"
#include "world/world_view.h"

#include <rsmsim/control.h>

#include <cstdio>

namespace rsmhost {

namespace {

using Json = nlohmann::ordered_json;

// Looks up the library named by the first argument in the world document. On failure it prints the
// reason, sets status and returns null; on success status is left alone, so callers start it at
// kExitSuccess.
const LibraryView* namedLibrary(Run& run, int& status)
{
    Json world;
    std::string error;
    if (!readWorldDocument(run.invocation.world, world, error)) {
        complain(error);
        status = kExitWorldRefused;
        return nullptr;
    }
    // The returned pointer leads into this view, so the view has to outlive the call; a local one
    // would leave it dangling. The next call replaces the contents, which ends the life of a
    // pointer from the call before.
    static WorldView view;
    view = WorldView::of(world);
    const LibraryView* library = view.library(run.invocation.args[0]);
    if (!library) {
        complain("no library is named " + run.invocation.args[0]);
        status = kExitNotFound;
    }
    return library;
}

// "\\.\Tape0=1,\\.\Tape1=2": each drive's device name and LUN.
std::optional<Json> drivesOption(const std::string& text)
{
    // Starts as an explicit array, so that the result is a JSON array whatever is pushed.
    Json drives = Json::array();
    size_t start = 0;
    // The bound is <= so that an empty last piece is still looked at. "a=1," leaves start equal to
    // the size, the piece is empty, has no equals sign and refuses the whole text. An empty text
    // is refused the same way, which makes --drives required for attach.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        std::string one = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Splits at the last equals sign, so a device name may contain one itself: "x=y=3" gives
        // device "x=y" and LUN 3. An equals sign in front means an empty device name and is
        // refused.
        size_t equals = one.rfind('=');
        if (equals == std::string::npos || equals == 0) return std::nullopt;
        std::optional<DWORD> lun = parseDword(one.substr(equals + 1));
        if (!lun || *lun > 255) return std::nullopt;
        drives.push_back({{"device", one.substr(0, equals)}, {"lun", *lun}});
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return drives;
}

// Shared by attach and changer. Expects drives, slots and ports to be present in binding, because
// operator[] on a const document must not be given a missing key. The optional fields of a drive
// or slot are tested with contains instead.
void printBinding(Run& run, const Json& binding)
{
    run.out.result()["binding"] = binding;
    run.out.text("library " + binding.value("library", "") + " is attached to " + binding.value("changer", "") +
                 " (time-out " + std::to_string(binding.value("timeout", 0)) + " s)");
    for (const auto& drive : binding["drives"])
        run.out.text("  " + drive.value("drive", "") + "  " + drive.value("device", "") +
                     (drive.contains("lun") ? "  LUN " + std::to_string(drive["lun"].get<int>()) : "") +
                     (drive.contains("element") ? "  element " + std::to_string(drive["element"].get<int>())
                                                : "  (no element: disabled)"));
    std::string slots;
    // One entry per slot on a single line: slot 3 at element 1003 prints as "3=1003", and a slot
    // without an element as "3=-".
    for (const auto& slot : binding["slots"])
        slots += " " + std::to_string(slot["slot"].get<int>()) + "=" +
                 (slot.contains("element") ? std::to_string(slot["element"].get<int>()) : "-");
    run.out.text("  slots (number=element):" + slots);
    std::string ports;
    for (const auto& port : binding["ports"])
        ports += " " + std::to_string(port.get<int>());
    run.out.text("  import/export ports:" + (ports.empty() ? std::string(" none") : ports));
}

} // namespace

int runAttach(Run& run)
{
    int status = kExitSuccess;
    const LibraryView* library = namedLibrary(run, status);
    if (!library) return status;
    // Checked before the URL is read, so a bad drive list ends the command without consuming
    // standard input.
    std::optional<Json> drives =
        drivesOption(run.invocation.options.count("--drives") ? run.invocation.options.at("--drives") : std::string());
    if (!drives) {
        complain("--drives lists each drive as DEVICE=LUN, separated by commas");
        return kExitUsage;
    }
    // "-": the URL from standard input, so that a password in it stays off
    // the command line, where every user of the machine can read it.
    std::string url = run.invocation.args[1];
    if (url == "-") {
        url.clear();
        // c is an int, because EOF has to stay distinct from every character value.
        for (int c; (c = std::getchar()) != EOF && c != '\n';)
            url.push_back(static_cast<char>(c));
        // Drops the carriage return of a CRLF line and trailing spaces, which would otherwise
        // become part of the URL.
        while (!url.empty() && (url.back() == '\r' || url.back() == ' '))
            url.pop_back();
    }
    Json binding = {{"changer", url}, {"drives", *drives}};
    if (run.invocation.has("--timeout")) {
        std::optional<DWORD> seconds = parseDword(run.invocation.options.at("--timeout"));
        if (!seconds || *seconds < 1 || *seconds > 3600) {
            complain("--timeout takes a number of seconds from 1 to 3600");
            return kExitUsage;
        }
        // Without the option the key is left out of the request altogether.
        binding["timeout"] = *seconds;
    }
    printBinding(run, Json::parse(rsmsim::attachChanger(library->id, binding.dump())));
    return kExitSuccess;
}

int runChanger(Run& run)
{
    int status = kExitSuccess;
    const LibraryView* library = namedLibrary(run, status);
    if (!library) return status;
    printBinding(run, Json::parse(rsmsim::changerBinding(library->id)));
    return kExitSuccess;
}

int runInventory(Run& run)
{
    int status = kExitSuccess;
    const LibraryView* library = namedLibrary(run, status);
    if (!library) return status;
    Json found = Json::parse(rsmsim::inventoryLibrary(library->id));
    // Copied into the result before the loops below: found[what] on a missing key inserts a null
    // there, and this copy stays free of such nulls. Looping over a null runs zero times, so an
    // absent list counts as no changes.
    run.out.result()["inventory"] = found;
    size_t changes = 0;
    for (const auto& [what, verb] : std::vector<std::pair<const char*, const char*>>{
             {"moved", "moved"}, {"added", "new"}, {"offline", "offline"}}) {
        for (const auto& one : found[what]) {
            ++changes;
            std::string line = std::string("  ") + verb + " " + one.value("cartridge", "");
            // Each position is optional, so one loop serves all three kinds: a move from 1003 to
            // 1007 reads "moved VRX013 from element 1003 to element 1007".
            if (one.contains("from")) line += " from element " + std::to_string(one["from"].get<int>());
            if (one.contains("to")) line += " to element " + std::to_string(one["to"].get<int>());
            if (one.contains("element")) line += " in element " + std::to_string(one["element"].get<int>());
            run.out.text(line);
        }
    }
    for (const auto& [what, verb] : std::vector<std::pair<const char*, const char*>>{
             {"elementsAdded", "added"}, {"elementsDisabled", "disabled"}, {"elementsEnabled", "enabled"}})
        for (const auto& one : found[what]) {
            ++changes;
            run.out.text(std::string("  ") + verb + " " + one.value("type", "") + " element " +
                         std::to_string(one["element"].get<int>()));
        }
    for (const auto& problem : found["problems"])
        run.out.text("  note: " + problem.get<std::string>());
    // Problems are printed as notes but not counted, so this line can follow them.
    if (changes == 0) run.out.text("library " + found.value("library", "") + ": the world was right");
    return kExitSuccess;
}

} // namespace rsmhost

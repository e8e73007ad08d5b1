// The operator's console commands, and the hints of failed calls.
//
//   fault operations            the names fail takes, and their options
//   requests, satisfy, refuse   the operator requests and their answers
//   remove, inject              cartridges out of a library and in
//   fail                        faults rehearsed in the world's service
//   volumeHint                  what the world says about a failed call
#include "commands/console.h"
#include "world/world_print.h"

#include "commands/handlers.h"
#include "world/text.h"

#include <rsmsim/control.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <unistd.h>

namespace rsmhost {

namespace {

// The result code that fail injects when no --result is given.
constexpr DWORD kDefaultFaultResult = ERROR_INVALID_OPERATION;

// The one list behind both the names that are offered and the names that are accepted. An
// operation left out here cannot be named to fail, and the order here is the order in which the
// names are listed.
const rsmsim::Op kOps[] = {
    rsmsim::Op::OpenNtmsSession,
    rsmsim::Op::CloseNtmsSession,
    rsmsim::Op::CreateNtmsMediaPool,
    rsmsim::Op::DeleteNtmsMediaPool,
    rsmsim::Op::EnumerateNtmsObject,
    rsmsim::Op::GetNtmsObjectInformation,
    rsmsim::Op::SetNtmsObjectInformation,
    rsmsim::Op::AllocateNtmsMedia,
    rsmsim::Op::DeallocateNtmsMedia,
    rsmsim::Op::MoveToNtmsMediaPool,
    rsmsim::Op::MountNtmsMedia,
    rsmsim::Op::DismountNtmsMedia,
    rsmsim::Op::UpdateNtmsOmidInfo,
    rsmsim::Op::SubmitNtmsOperatorRequestA,
    rsmsim::Op::SubmitNtmsOperatorRequestW,
};

} // namespace

std::vector<std::string> faultOpNames()
{
    std::vector<std::string> names;
    for (auto op : kOps)
        names.push_back(rsmsim::opName(op));
    return names;
}

namespace {

std::vector<std::string> opNames() { return faultOpNames(); }

// Searches kOps and gives nothing for an unlisted name. runFail dereferences the answer, which
// holds because consoleUsageProblem has refused unknown names with the same search.
std::optional<rsmsim::Op> opNamed(const std::string& name)
{
    for (auto op : kOps)
        if (sameText(rsmsim::opName(op), name)) return op;
    return std::nullopt;
}

// The option's text must already be known to parse as a number, since the parsed value is
// dereferenced without a test. An absent option gives the fallback, which callers choose so that
// it passes their own range check.
DWORD numberOption(const Invocation& invocation, const char* name, DWORD fallback)
{
    return invocation.has(name) ? *parseDword(invocation.options.at(name)) : fallback;
}

bool same(const NTMS_GUID& a, const NTMS_GUID& b) { return rsmsim::sameId(a, b); }

// A name typed on the command line, as the world's bytes: UTF-8 where it
// stands for bytes, else as typed.
std::string argumentBytes(const std::string& typed) { return utf8ToBytes(typed).value_or(typed); }
bool isNull(const NTMS_GUID& id) { return rsmsim::isNullId(id); }

// The document is usable only while status is still kExitSuccess. A successful read does not write
// status, so the caller sets it beforehand and tests it after each read.
Json readWorld(Run& run, int& status)
{
    Json world;
    std::string error;
    if (!readWorldDocument(run.invocation.world, world, error)) {
        complain(error);
        status = kExitWorldRefused;
    }
    return world;
}

std::uint64_t secondsNow() { return static_cast<std::uint64_t>(std::time(nullptr)); }

// Number is the 1-based place in the full request list, not in a filtered one. A submitted time of
// 0 counts as unknown and becomes null, and the age with it. A time later than now also gives a
// null age, because the subtraction is unsigned and would wrap: submitted 1000 at now 1090 gives
// 90, but submitted 1100 would give a huge number.
Json requestJson(size_t number, const rsmsim::OperatorRequest& request)
{
    const std::uint64_t now = secondsNow();
    return {
        {"number", number},
        {"id", rsmsim::idText(request.id)},
        {"state", request.state},
        {"stateName", rsmsim::requestStateName(request.state)},
        {"type", request.type},
        {"typeName", rsmsim::requestTypeName(request.type)},
        {"text", bytesToUtf8(request.text)},
        {"submitted", request.submitted ? Json(request.submitted) : Json(nullptr)},
        {"ageSeconds", request.submitted && request.submitted <= now ? Json(now - request.submitted) : Json(nullptr)}};
}

// The request that ID names: its id, or its number in `requests`.
int answer(Run& run, bool satisfied)
{
    // Shared by satisfy and refuse. It resolves the argument against the full list, answered
    // requests included, because shownRequests numbers them by that list too.
    const std::string& wanted = run.invocation.args[0];
    std::vector<rsmsim::OperatorRequest> all = rsmsim::operatorRequests();
    std::optional<size_t> at;
    // Text that parses as an id is matched as an id and is not tried as a number afterwards.
    // Otherwise it must be a number from 1 to the size of the list: 3 selects index 2, while 0 and
    // anything past the end leave at empty.
    if (auto id = parseId(wanted)) {
        for (size_t i = 0; i < all.size(); ++i)
            if (same(all[i].id, *id)) at = i;
    } else if (auto number = parseDword(wanted); number && *number >= 1 && *number <= all.size()) {
        at = *number - 1;
    }
    if (!at) {
        complain("no operator request is numbered or has the id " + wanted + " (requests --all lists them)");
        return kExitNotFound;
    }
    rsmsim::answerOperatorRequest(all[*at].id, satisfied);
    rsmsim::OperatorRequest answered = all[*at];
    // The report is made from the copy read before the answer, with the new state filled in here;
    // the list is not fetched a second time.
    answered.state = satisfied ? rsmsim::kRequestCompleted : rsmsim::kRequestRefused;
    run.out.text(bytesToUtf8("request " + std::to_string(*at + 1) + " " + rsmsim::idText(answered.id) + " " +
                             rsmsim::requestStateName(answered.state) + ": " + answered.text));
    run.out.result()["request"] = requestJson(*at + 1, answered);
    return kExitSuccess;
}

// Goes from the strongest fact to the weakest: no library means offline, a drive outranks the home
// slot, and the slot is named when the view knows its number. A mounted cartridge still has a home
// slot, so testing the slot first would report the wrong place.
std::string whereWords(const WorldView& view, const CartridgeView& cartridge)
{
    if (isNull(cartridge.library)) return "offline";
    std::string where = view.libraryName(cartridge.library);
    if (!isNull(cartridge.drive)) return where + ", in " + view.driveName(cartridge.drive);
    if (auto number = view.slotNumber(cartridge.homeSlot)) return where + ", slot " + std::to_string(*number);
    return where;
}

// Volumes are tied to cartridges by pmid; the result is null when the view has no such cartridge,
// and both callers test for that.
const CartridgeView* cartridgeOfVolume(const WorldView& view, const VolumeIds& ids) { return view.cartridge(ids.pmid); }

// Explains a failed call from the cartridge's state alone. The order matters, since the first fact
// that fits is the whole hint: offline comes first because it outranks the rest, then what the
// named entry needs of the drives, and last the missing allocation. An unallocated cartridge in a
// drive that rsmEjectMedia failed on is therefore reported as being in the drive.
std::optional<std::string> hintFor(const WorldView& view, const std::string& entry, const std::string& who,
                                   const CartridgeView& cartridge, bool allocated)
{
    const std::string name = who;
    if (isNull(cartridge.library))
        return name + " is not in a library (offline): inject " + cartridge.barCode + " puts it back";
    bool inDrive = !isNull(cartridge.drive);
    if (entry == "rsmDismount" && !inDrive) return name + " is not in a drive";
    if ((entry == "rsmEjectMedia" || entry == "rsmDelete" || entry == "rsmDeleteById") && inDrive)
        return name + " is in " + view.driveName(cartridge.drive) + ": dismount it first";
    if (entry == "rsmMountMedia") {
        if (inDrive) return name + " is in " + view.driveName(cartridge.drive) + " already";
        // A drive counts as free when it belongs to the cartridge's own library and has nothing
        // loaded; an empty drive in another library does not help this mount.
        bool freeDrive = std::any_of(view.drives.begin(), view.drives.end(), [&](const DriveView& drive) {
            return same(drive.library, cartridge.library) && isNull(drive.loaded);
        });
        if (!freeDrive) return "every drive of " + view.libraryName(cartridge.library) + " holds a cartridge";
    }
    // These two entries are exempt, so for them a missing allocation is not offered as the
    // explanation.
    if (!allocated && entry != "rsmGetSpecificVolser" && entry != "rsmGetPData") return name + " is not allocated";
    return std::nullopt;
}

} // namespace

// Returns the first problem found, or nothing. The commands build on these checks: runFail
// dereferences the operation's name, and runInject reads slot 0 as no slot given. The inject
// checks read args[0] directly, so its argument must be present by now.
std::optional<std::string> consoleUsageProblem(const Invocation& invocation)
{
    const std::string name = invocation.command->name;
    if (name == "fail") {
        // True for --list as well as --clear. The option itself counts as one, so a size above 1
        // means that something else was given too; --clear together with --list is refused here,
        // with the message for --clear.
        bool clear = invocation.has("--clear") || invocation.has("--list");
        if (clear && (!invocation.args.empty() || invocation.options.size() > 1))
            return std::string(invocation.has("--clear") ? "fail --clear" : "fail --list") +
                   " takes no operation and no other option";
        if (!clear && invocation.args.empty()) return "fail names an operation (or --clear forgets the faults)";
        if (!clear && !opNamed(invocation.args[0]))
            return "no operation is named " + invocation.args[0] + [&] {
                // Offers the closest known name if there is one, and otherwise points to the help
                // that lists them.
                auto best = closest(invocation.args[0], opNames());
                return best ? " (did you mean " + *best + "?)" : std::string(" (rsmhost fail --help lists them)");
            }();
        if (invocation.has("--result") && !parseDword(invocation.options.at("--result")))
            return "--result takes a whole number from 0 to 4294967295";
        if (invocation.has("--count") && numberOption(invocation, "--count", 1) == 0)
            return "--count takes a number of calls from 1";
        // With --nth 0 a single fault covers every call, so a number of calls has no meaning
        // beside it.
        if (invocation.has("--count") && invocation.has("--nth") && numberOption(invocation, "--nth", 1) == 0)
            return "--nth 0 faults every call; --count does not go with it";
    }
    if (name == "inject" && invocation.args[0].empty()) return "a cartridge needs a bar code";
    // An explicit 0 has to be refused here, because runInject uses 0 for an absent --slot and
    // would take it as a free choice.
    if (name == "inject" && invocation.has("--slot") && numberOption(invocation, "--slot", 1) == 0)
        return "slots are numbered from 1";
    return std::nullopt;
}

namespace {

// Pairs each request with its 1-based place in the full list, before filtering. If request 1 is
// completed and request 2 still submitted, the short list shows a single entry numbered 2, and
// that is the number satisfy and refuse accept.
std::vector<std::pair<size_t, rsmsim::OperatorRequest>> shownRequests(bool all)
{
    std::vector<std::pair<size_t, rsmsim::OperatorRequest>> shown;
    std::vector<rsmsim::OperatorRequest> requests = rsmsim::operatorRequests();
    for (size_t i = 0; i < requests.size(); ++i)
        if (all || requests[i].state == rsmsim::kRequestSubmitted) shown.emplace_back(i + 1, requests[i]);
    return shown;
}

// Compares number, id and state, the parts that make a change worth printing; a request's text and
// age are left out. The sizes are compared first because this form of std::equal reads as many
// elements from b as a has.
bool sameList(const std::vector<std::pair<size_t, rsmsim::OperatorRequest>>& a,
              const std::vector<std::pair<size_t, rsmsim::OperatorRequest>>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first && same(x.second.id, y.second.id) && x.second.state == y.second.state;
           });
}

// requests --watch: the list again whenever it changes (on a terminal in
// place of the last one), until interrupted.
int watchRequests(Run& run)
{
    // Loops without an exit of its own, so it fills in no result; an interrupt ends the process.
    const bool all = run.invocation.has("--all");
    // In milliseconds, two seconds unless --interval says otherwise.
    const DWORD interval = numberOption(run.invocation, "--interval", 2000);
    const bool terminal = ::isatty(STDOUT_FILENO) != 0;
    // Empty until the first print, which sets the first pass apart from a list with no requests:
    // an empty list is also shown once.
    std::optional<std::vector<std::pair<size_t, rsmsim::OperatorRequest>>> last;
    std::uint64_t lastMinute = 0;
    for (;;) {
        auto shown = shownRequests(all);
        const std::uint64_t now = secondsNow();
        // On a terminal the ages move on too; elsewhere only a change is news.
        if (!last || !sameList(*last, shown) || (terminal && now / 60 != lastMinute)) {
            // Moves the cursor to the top left and erases the screen, so the new list takes the
            // place of the old one. Output to a file or pipe gets no control codes and keeps each
            // list.
            if (terminal) std::fputs("\033[H\033[2J", stdout);
            char stamp[32];
            std::time_t t = static_cast<std::time_t>(now);
            std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&t));
            // Separates a list from the one before with an empty line; the first has nothing above
            // it.
            std::printf("%s%s\n", last ? "\n" : "", stamp);
            printRequests(shown, now);
            // Output to a pipe or file is buffered in blocks and this loop does not end, so
            // without the flush a reader could wait long for a change already printed.
            std::fflush(stdout);
            last = std::move(shown);
            // The minute of the clock, not of a request: 119 seconds gives 1 and 120 gives 2, so a
            // terminal is redrawn once for each new minute even when the list stays the same.
            lastMinute = now / 60;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    }
}

} // namespace

int runRequests(Run& run)
{
    // Watching prints on its own and leaves before any result is set.
    if (run.invocation.has("--watch")) return watchRequests(run);
    auto shown = shownRequests(run.invocation.has("--all"));
    Json list = Json::array();
    for (const auto& [number, request] : shown)
        list.push_back(requestJson(number, request));
    run.out.result()["requests"] = list;
    // printRequests is not passed run.out, so the JSON and quiet modes are tested here to keep the
    // table out of their output.
    if (!run.invocation.json && !run.invocation.quiet) printRequests(shown, secondsNow());
    return kExitSuccess;
}

int runSatisfy(Run& run) { return answer(run, true); }
int runRefuse(Run& run) { return answer(run, false); }

// Everything reported comes from the view built before the removal: the place the cartridge was
// taken from, its bar code and its pool. The cartridge pointer leads into that view and stays
// usable after the world itself has changed.
int runRemove(Run& run)
{
    int status = kExitSuccess;
    Json world = readWorld(run, status);
    if (status != kExitSuccess) return status;
    WorldView view = WorldView::of(world);
    const std::string barCode = argumentBytes(run.invocation.args[0]);
    const CartridgeView* cartridge = view.cartridgeWithBarCode(barCode);
    if (!cartridge) {
        complain("no cartridge has the bar code " + barCode);
        return kExitNotFound;
    }
    std::string was = whereWords(view, *cartridge);
    rsmsim::removeCartridge(cartridge->id);
    // The message is put together in the world's bytes and converted once as a whole; the result
    // fields below are converted one by one.
    run.out.text(bytesToUtf8("took " + cartridge->barCode + " out (" + was + "); it is offline, in " +
                             view.poolPath(cartridge->pool)));
    run.out.result()["cartridge"] = bytesToUtf8(cartridge->barCode);
    run.out.result()["was"] = bytesToUtf8(was);
    run.out.result()["pool"] = bytesToUtf8(view.poolPath(cartridge->pool));
    return kExitSuccess;
}

// Checks the library and slot against a first reading of the world, injects, then reads the world
// again to report where the cartridge ended up. A bar code the world knows brings that cartridge
// back; an unknown one makes a new cartridge.
int runInject(Run& run)
{
    int status = kExitSuccess;
    Json world = readWorld(run, status);
    if (status != kExitSuccess) return status;
    WorldView view = WorldView::of(world);
    // A named library must exist. Without --library the first one in the view is taken, and a
    // world without libraries is refused.
    const LibraryView* library = nullptr;
    if (run.invocation.has("--library")) {
        library = view.library(run.invocation.options.at("--library"));
        if (!library) {
            complain("no library is named " + run.invocation.options.at("--library"));
            return kExitNotFound;
        }
    } else if (!view.libraries.empty()) {
        library = &view.libraries.front();
    } else {
        complain("the world has no library to put a cartridge in");
        return kExitNotFound;
    }
    // 0 stands for no slot asked for and skips the check below; consoleUsageProblem has kept a
    // typed 0 from getting here.
    DWORD slot = numberOption(run.invocation, "--slot", 0);
    if (slot != 0 && std::none_of(view.slots.begin(), view.slots.end(), [&](const SlotView& one) {
            // The library is compared as well as the number, since slots are numbered per library
            // and another one may have a slot of the same number.
            return same(one.library, library->id) && one.number == slot;
        })) {
        complain(library->name + " has no slot " + std::to_string(slot) + " (its slots are 1 to " +
                 std::to_string(library->slots) + ")");
        return kExitNotFound;
    }
    const std::string barCode = argumentBytes(run.invocation.args[0]);
    const CartridgeView* known = view.cartridgeWithBarCode(barCode);
    // For a known cartridge the bar code is passed as the world spells it, not as typed. Both
    // library and known lead into view, which therefore has to live to the end of the function.
    NTMS_GUID id = rsmsim::injectCartridge(library->id, known ? known->barCode : barCode, slot);
    // Where it went, as the world now says.
    Json after = readWorld(run, status);
    // The same status variable serves both readings; it is still kExitSuccess before the second,
    // so a change can only come from that one.
    if (status != kExitSuccess) return status;
    WorldView now = WorldView::of(after);
    const CartridgeView* placed = now.cartridge(id);
    if (!placed) return kExitWorldRefused;
    std::string where = whereWords(now, *placed);
    std::string pool = now.poolPath(placed->pool);
    run.out.text(bytesToUtf8(std::string(known ? "returned " : "put new cartridge ") + placed->barCode + " into " +
                             where + ", in " + pool));
    run.out.result()["cartridge"] = bytesToUtf8(placed->barCode);
    run.out.result()["id"] = rsmsim::idText(id);
    // Whether the bar code was unknown before the injection, so it tells a new cartridge from a
    // returned one.
    run.out.result()["new"] = known == nullptr;
    run.out.result()["where"] = bytesToUtf8(where);
    run.out.result()["pool"] = bytesToUtf8(pool);
    return kExitSuccess;
}

namespace {

// "MountNtmsMedia: call 2 from now answers 4317 (invalid operation)", with
// the calls counted since it was injected.
std::string faultText(const rsmsim::PendingFault& fault)
{
    // An nth of 0 stands for every call, and an operation name is used only when the fault is tied
    // to one.
    std::string what = fault.anyOp ? "any RSM operation" : rsmsim::opName(fault.op);
    std::string which = fault.nth == 0 ? "every call" : "call " + std::to_string(fault.nth);
    std::string answers = fault.emptyListing ? "lists nothing" : "answers " + namedResult(fault.result);
    return what + ": " + which + (fault.hasObject ? " on one object" : "") + " " + answers + " (" +
           std::to_string(fault.seen) + " counted so far)";
}

// A fault for any operation has a null op. The two flags are added only when they are set, so a
// reader has to take a missing key as false.
Json faultJson(const rsmsim::PendingFault& fault)
{
    Json one{{"op", fault.anyOp ? nullptr : Json(rsmsim::opName(fault.op))},
             {"nth", fault.nth},
             {"seen", fault.seen},
             {"result", fault.result},
             {"resultName", resultName(fault.result)}};
    if (fault.emptyListing) one["emptyListing"] = true;
    if (fault.hasObject) one["oneObject"] = true;
    return one;
}

std::string faultCount(size_t n) { return std::to_string(n) + (n == 1 ? " fault" : " faults"); }

// The pending faults, as --list shows them and --clear reports them.
Json listFaults(Run& run, const std::vector<rsmsim::PendingFault>& faults, const std::string& none)
{
    // Prints one line per fault while it builds the array, so the callers print their heading
    // first. For an empty list the none text is printed and the array stays empty.
    Json list = Json::array();
    for (const auto& fault : faults) {
        list.push_back(faultJson(fault));
        run.out.text("  " + faultText(fault));
    }
    if (faults.empty()) run.out.text(none);
    return list;
}

} // namespace

// Handles --list, then --clear, then an injection. consoleUsageProblem must have accepted the
// invocation: past the first two branches args[0] is taken to exist and to name a known operation.
int runFail(Run& run)
{
    const Invocation& invocation = run.invocation;
    if (invocation.has("--list")) {
        std::vector<rsmsim::PendingFault> faults = rsmsim::pendingFaults();
        if (!faults.empty())
            run.out.text(faultCount(faults.size()) + (faults.size() == 1 ? " is" : " are") + " pending:");
        run.out.result()["pending"] = listFaults(run, faults, "no faults are pending");
        return kExitSuccess;
    }
    if (invocation.has("--clear")) {
        // What is forgotten is said, so that a clear that found nothing is
        // told apart from one that removed faults.
        std::vector<rsmsim::PendingFault> faults = rsmsim::pendingFaults();
        // The faults are copied before this call, because afterwards there is nothing left to list
        // as forgotten.
        rsmsim::clearFaults();
        if (!faults.empty()) run.out.text("forgot " + faultCount(faults.size()) + ":");
        run.out.result()["cleared"] = true;
        run.out.result()["forgotten"] = listFaults(run, faults, "no faults were pending");
        return kExitSuccess;
    }
    rsmsim::Op op = *opNamed(invocation.args[0]);
    DWORD result = numberOption(invocation, "--result", kDefaultFaultResult);
    DWORD nth = numberOption(invocation, "--nth", 1);
    DWORD count = numberOption(invocation, "--count", 1);
    // Each fault counts its calls from now: the K faults answer the nth to
    // the (n+K-1)th call.
    for (DWORD i = 0; i < (nth == 0 ? 1 : count); ++i)
        rsmsim::injectFault(op, result, nth == 0 ? 0 : nth + i);
    // The words follow the same cases as the loop above. With --nth 3 and --count 2 two faults are
    // injected, for calls 3 and 4, and the text says "calls 3 to 4".
    std::string which = nth == 0     ? "every call"
                        : count == 1 ? "call " + std::to_string(nth)
                                     : "calls " + std::to_string(nth) + " to " + std::to_string(nth + count - 1);
    run.out.text(std::string(rsmsim::opName(op)) + ": " + which + " from now, by any client of this world, answers " +
                 namedResult(result));
    run.out.result()["op"] = rsmsim::opName(op);
    run.out.result()["result"] = result;
    run.out.result()["resultName"] = resultName(result);
    run.out.result()["nth"] = nth;
    // Reported as 0 for every call, since there is no fixed number then.
    run.out.result()["count"] = nth == 0 ? 0 : count;
    return kExitSuccess;
}

// A missing pool is itself the explanation. A pool that exists but holds no cartridges explains
// nothing, so the result is empty. Otherwise the count and the first bar code are given, as in
// "holds 3 cartridges (VOL001, ...)".
std::optional<std::string> poolHint(const WorldView& view, const std::string& poolPath)
{
    const PoolView* pool = nullptr;
    for (const auto& one : view.pools)
        if (sameText(one.path, poolPath)) pool = &one;
    if (!pool) return "there is no pool " + poolPath;
    std::vector<std::string> held;
    for (const auto& cartridge : view.cartridges)
        if (same(cartridge.pool, pool->id)) held.push_back(cartridge.barCode);
    if (held.empty()) return std::nullopt;
    std::string first = held.front();
    return poolPath + " holds " + std::to_string(held.size()) + (held.size() == 1 ? " cartridge" : " cartridges") +
           " (" + first + (held.size() > 1 ? ", ..." : "") + "): delete or delete-id releases its volumes first";
}

// For calls that named the volume as the user typed it, so the hint repeats that designator. The
// error text of findVolume is dropped in favour of the sentence here. A volume counts as allocated
// when its lmid is not null.
std::optional<std::string> volumeHint(const WorldView& view, const std::string& entry, const std::string& designator)
{
    std::string error;
    std::optional<Volume> volume = findVolume(view, designator, error);
    if (!volume) return "no volume in this world is labelled " + designator + " and no cartridge has that bar code";
    const CartridgeView* cartridge = cartridgeOfVolume(view, volume->ids);
    if (!cartridge) return std::nullopt;
    return hintFor(view, entry, designator, *cartridge, !isNull(volume->ids.lmid));
}

// For calls that had ids and no name.
std::optional<std::string> volumeHint(const WorldView& view, const std::string& entry, const VolumeIds& ids)
{
    const CartridgeView* cartridge = cartridgeOfVolume(view, ids);
    if (!cartridge) return "the volume is no longer in this world";
    // The bar code stands in as the name until a side with this partId and a label that is not
    // empty is found, so the hint shows the volume label where one exists.
    std::string name = cartridge->barCode;
    for (const auto& side : cartridge->sides)
        if (same(side.id, ids.partId) && !side.labelId.empty()) name = side.labelId;
    return hintFor(view, entry, name, *cartridge, !isNull(ids.lmid));
}

} // namespace rsmhost

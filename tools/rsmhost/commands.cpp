// The command table: one command per entry point of the library, and the
// commands that only look at or set up the world file.
#include "commands.h"

#include "text.h"
#include "trace_command.h"
#include "world_view.h"

#include <rsmsim/control.h>

#include <cstring>

namespace rsmhost {

namespace {

constexpr DWORD kDefaultTimeLimit = 60000;
// The read and write bits make 3, the number that the help of mount gives as the default for
// --options, so the two have to change together.
constexpr DWORD kDefaultMountOptions = NTMS_MOUNT_READ | NTMS_MOUNT_WRITE;

// Keeps the process's exit status apart from the library's codes: 147, for example, becomes
// kExitLibraryFailed, and the code itself is seen only in the line or document that Output makes.
int exitFor(int code) { return code == 0 ? kExitSuccess : kExitLibraryFailed; }

// The value is dereferenced without a test here, so an option read through this function has to be
// one whose value the parser checks as a number. The fallbacks that callers pass are repeated as
// text in the command table's option help.
DWORD numberOption(const Run& run, const char* name, DWORD fallback)
{
    // The parser has checked that the value is a number.
    return run.invocation.has(name) ? *parseDword(run.invocation.options.at(name)) : fallback;
}

// Returns the status so that a handler can end with "return usage(...)". The help goes to standard
// error, which keeps it out of a JSON document on standard output. Handlers call it before they
// make a Frame, so a usage mistake starts no library call.
int usage(const Run& run, const std::string& message)
{
    complain(message);
    printCommandHelp(stderr, *run.invocation.command);
    return kExitUsage;
}

// The library started for one command: rsmSysInitialize, and with a pool
// rsmLibInitialize on it; rsmTerminate when the command is done.
class Frame {
  public:
    // With acceptMissingPool, a session that rsmLibInitialize opened although
    // the pool is missing (147) will do: the pool commands build or remove
    // the pool that the session would open.
    Frame(Run& run, const std::string* pool, bool acceptMissingPool = false) : run_(run)
    {
        // Leaving here keeps ready_ false, but the object is constructed all the same, so the
        // destructor still runs and closeSession is also given a session that was not opened.
        if (initializeLibrary(run.out, run.config, run.trace ? &*run.trace : nullptr) != 0) return;
        // Without a pool the library is started but no session is opened; session() and pool()
        // then give just what a default Session holds, so such a caller must not use them.
        if (!pool) {
            ready_ = true;
            return;
        }
        int code = openSession(run.out, *pool, session_);
        // Code 0 is ready. Code 147 is ready only when the caller accepts a missing pool and a
        // session was opened in spite of it; without an open handle the pool commands would have
        // nothing to pass on. Other codes leave the frame not ready.
        ready_ = code == 0 || (acceptMissingPool && code == RSM_OBJECT_MISSING && session_.open());
        // The advice is for commands that need an existing pool; build-pool itself must not print
        // it. With the default configuration and pool LIB1 the path reads Pools\Main\LIB1: the
        // application name is not part of it.
        if (code == RSM_OBJECT_MISSING && !acceptMissingPool)
            run.out.text("    (no library pool " + run.config.top + "\\" + run.config.instance + "\\" + *pool +
                         " yet: rsmhost build-pool " + *pool + " MEDIATYPE builds it)");
    }
    // Runs on each way out of a handler, early returns included. A handler's return value is
    // computed before this, so the outcome of closing does not change the exit status.
    ~Frame() { closeSession(run_.out, session_); }
    // A copy would hold the same session handle and close it a second time.
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    bool ready() const { return ready_; }
    // The handle is good only while the Frame lives, so it must not be kept in run.state or handed
    // to a later command.
    HANDLE session() const { return session_.handle; }
    // Points into this Frame, for the entry points that take the pool by address; the pointer must
    // not outlive it.
    NTMS_GUID* pool() { return &session_.pool; }

  private:
    Run& run_;
    Session session_;
    bool ready_ = false;
};

// The volume that an id-taking command names in args[index], or the one
// obtained last.  needLmid: the command works on an allocated volume.
std::optional<Volume> volumeArgument(Run& run, size_t index, bool needLmid, int& exitStatus)
{
    // The lookup reads the world directly, so handlers can call this before they start the library
    // and end with kExitWorld, without a single library call, when the volume is not usable.
    WorldView view = WorldView::current();
    std::optional<Volume> volume;
    std::string error;
    // A named volume wins over the remembered one. The index is 0 for most id-taking commands and
    // 1 for label, whose first argument is the new name; with "label ABC123" alone, index 1 is
    // past the end and the last volume is taken.
    if (index < run.invocation.args.size()) {
        volume = findVolume(view, run.invocation.args[index], error);
    } else if (run.state.lastVolume) {
        // Only ids are remembered between commands, so the description is made anew from the world
        // as it is now.
        volume = Volume{*run.state.lastVolume, describeVolume(view, *run.state.lastVolume)};
    } else {
        error = "no volume was obtained in this world yet (allocate or get one), so name it";
    }
    // A side or cartridge can be found although no logical media belongs to it, and its lmid is
    // then null. Commands that pass the lmid to the library ask for this test; pdata, which needs
    // just the pmid, does not.
    if (volume && needLmid && rsmsim::isNullId(volume->ids.lmid)) {
        error = volume->description + " is not allocated (allocate or get it first)";
        // Dropping the volume sends this case through the same exit as a volume that was not
        // found, with the more exact message.
        volume.reset();
    }
    if (!volume) {
        complain(error);
        exitStatus = kExitWorld;
        return std::nullopt;
    }
    run.out.text(volume->description + ":");
    // Both calls are needed: text() prints nothing with --json, and the document's member is not
    // seen without it. The conversion matters because the description is bytes, while the JSON
    // library throws on strings that are not valid UTF-8 when it writes them.
    run.out.result()["volume"] = bytesToUtf8(volume->description);
    return volume;
}

void printIds(Run& run, const RsmExt& ext)
{
    run.out.value("LMID", rsmsim::idText(ext.LMID));
    run.out.value("PMID", rsmsim::idText(ext.PMID));
    run.out.value("partId", rsmsim::idText(ext.partId));
}

// Remembers the volume that allocate or get obtained, for the commands
// that take its ids.
void obtained(Run& run, const RsmExt& ext)
{
    // To be called only after code 0, when the library has filled in the ids; otherwise the zeros
    // from requestRecord would replace the volume remembered so far.
    VolumeIds ids{ext.LMID, ext.PMID, ext.partId};
    run.state.lastVolume = ids;
    printIds(run, ext);
    // The view is taken after the call, so the description shows the volume in its new state.
    run.out.value("volume", describeVolume(WorldView::current(), ids));
}

// The frame must be ready, since its session and pool are copied into the record. The handlers
// then add what their call needs: get the volser, mount the ids and the drive.
RsmExt requestRecord(Frame& frame)
{
    RsmExt ext;
    // Fields that a handler does not set reach the library as zero: an empty volser for allocate,
    // a null drive id for a mount without --drive.
    std::memset(&ext, 0, sizeof ext);
    ext.session = frame.session();
    ext.mediaPool = *frame.pool();
    return ext;
}

// ---- commands without the library ---------------------------------------------

int runShow(Run& run)
{
    // This document is printed directly instead of through run.out, because it is the world file's
    // own text and not a report of calls. The "%s" keeps percent signs in names from being read as
    // a format.
    if (run.invocation.json)
        std::printf("%s", worldFileText(run.state).c_str());
    else
        printWorld(WorldView::current());
    return kExitSuccess;
}

int runRequests(Run& run)
{
    WorldView view = WorldView::current();
    if (!run.invocation.json) {
        printRequests(view);
        return kExitSuccess;
    }
    // Made an array explicitly, so that a world without requests prints [] and not null, which is
    // what an untouched JSON value would print.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& request : view.requests)
        list.push_back({{"id", rsmsim::idText(request.id)},
                        {"type", request.type},
                        {"typeName", requestTypeName(request.type)},
                        {"text", bytesToUtf8(request.text)}});
    std::printf("%s\n", list.dump(2).c_str());
    return kExitSuccess;
}

int runConfig(Run& run)
{
    // Copies the whole configuration in force, not just the options given on this command line.
    run.state.config = run.config;
    run.out.value("top", run.config.top);
    run.out.value("appl", run.config.appl);
    run.out.value("instance", run.config.instance);
    run.out.value("pool", run.config.pool);
    return kExitSuccess;
}

// ---- one command per entry point ------------------------------------------------

int runOpen(Run& run)
{
    // The work is all in the Frame: its constructor opens the session and its destructor closes
    // it, with no entry point called in between.
    Frame frame(run, &run.config.pool);
    return frame.ready() ? kExitSuccess : kExitLibraryFailed;
}

int runSweep(Run& run)
{
    // No pool and so no session: the entry point below takes nothing but the status record.
    Frame frame(run, nullptr);
    if (!frame.ready()) return kExitLibraryFailed;
    RsmStatus status = freshStatus();
    int code = rsmDismountAllDrives(&status);
    run.out.call("rsmDismountAllDrives", code, &status);
    return exitFor(code);
}

int runBuildPool(Run& run)
{
    // The pool comes from the argument, not from --pool. The command table sets both argument
    // counts to 2, which is why args[0] and args[1] are read without a test.
    const std::string& library = run.invocation.args[0];
    // On a first build the pool cannot be there yet, and without the true the command would stop
    // at 147 before it could build anything.
    Frame frame(run, &library, true);
    if (!frame.ready()) return kExitLibraryFailed;
    RsmStatus status = freshStatus();
    int code = rsmBuildMediaPool(frame.session(), library.c_str(), run.invocation.args[1].c_str(), &status);
    run.out.call("rsmBuildMediaPool", code, &status);
    return exitFor(code);
}

int runDestroyPool(Run& run)
{
    const std::string& library = run.invocation.args[0];
    // Accepting 147 lets rsmDestroyMediaPool itself answer for a pool that is not there, provided
    // that a session was opened.
    Frame frame(run, &library, true);
    if (!frame.ready()) return kExitLibraryFailed;
    RsmStatus status = freshStatus();
    int code = rsmDestroyMediaPool(frame.session(), library.c_str(), &status);
    run.out.call("rsmDestroyMediaPool", code, &status);
    return exitFor(code);
}

int runAllocate(Run& run)
{
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    // The record goes both ways: session and pool in, the volume's ids out, which obtained() then
    // reads.
    RsmExt ext = requestRecord(frame);
    RsmStatus status = freshStatus();
    int code = rsmAllocateFromScratch(&ext, numberOption(run, "--tlim", kDefaultTimeLimit), &status);
    run.out.call("rsmAllocateFromScratch", code, &status);
    if (code == 0) obtained(run, ext);
    return exitFor(code);
}

int runGet(Run& run)
{
    const std::string& name = run.invocation.args[0];
    // Leaves room for the terminating null: with a field of 256 bytes, a name of 255 passes and
    // one of 256 is refused. Without the test the memcpy below would write past the field.
    if (name.size() >= sizeof(RsmExt::volser)) return usage(run, "a volume name takes at most 255 characters");
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    RsmExt ext = requestRecord(frame);
    // The added 1 copies the terminating null along with the name.
    std::memcpy(ext.volser, name.c_str(), name.size() + 1);
    RsmStatus status = freshStatus();
    int code = rsmGetSpecificVolser(&ext, numberOption(run, "--tlim", kDefaultTimeLimit), &status);
    run.out.call("rsmGetSpecificVolser", code, &status);
    if (code == 0) obtained(run, ext);
    return exitFor(code);
}

int runDelete(Run& run)
{
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    RsmStatus status = freshStatus();
    int code = rsmDelete(run.invocation.args[0].c_str(), frame.session(), frame.pool(), &status);
    run.out.call("rsmDelete", code, &status);
    return exitFor(code);
}

int runDeleteById(Run& run)
{
    int exitStatus = kExitSuccess;
    // Resolved before the Frame, as in the other id-taking commands, so an unknown or unallocated
    // volume gives kExitWorld and not a library failure.
    auto volume = volumeArgument(run, 0, true, exitStatus);
    if (!volume) return exitStatus;
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    RsmStatus status = freshStatus();
    int code = rsmDeleteById(&volume->ids.lmid, frame.session(), &status);
    run.out.call("rsmDeleteById", code, &status);
    return exitFor(code);
}

bool isLabelSerial(const std::string& name)
{
    // The upper bound is the width of the serial in the label: VRX001 just fits, VRX0012 does not.
    if (name.empty() || name.size() > 6) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c >= 0x7F) return false;
    return true;
}

int runLabel(Run& run)
{
    const std::string& name = run.invocation.args[0];
    if (!isLabelSerial(name))
        return usage(run, "an ANSI volume label holds a name of 1 to 6 printable characters without blanks");
    int exitStatus = kExitSuccess;
    // Index 1, because args[0] is the new name and not the volume to be labelled.
    auto volume = volumeArgument(run, 1, true, exitStatus);
    if (!volume) return exitStatus;
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    // Kept in a local variable because the call below gets a pointer to its bytes; its size is
    // passed along, as the label is not handled as a null-terminated text.
    std::vector<char> label = ansiVolumeLabel(name);
    RsmStatus status = freshStatus();
    int code = rsmUpdateRsmDB(frame.session(), &volume->ids.lmid, &volume->ids.partId, name.c_str(),
                              static_cast<DWORD>(label.size()), label.data(), &status);
    run.out.call("rsmUpdateRsmDB", code, &status);
    // Looks the same ids up in a fresh view, so the description reflects the update just made.
    if (code == 0) run.out.value("volume", describeVolume(WorldView::current(), volume->ids));
    return exitFor(code);
}

// The drive that --drive names: its device name, its name or its id.
std::optional<NTMS_GUID> driveArgument(const Run& run, std::string& error)
{
    // at() throws when the option is missing, so callers must test has("--drive") first, as
    // runMount does.
    const std::string& wanted = run.invocation.options.at("--drive");
    // Empty when the text is not an id; the loop then compares names only. The first drive that
    // matches by id, device name or name is taken.
    std::optional<NTMS_GUID> id = parseId(wanted);
    for (const auto& drive : WorldView::current().drives)
        if ((id && rsmsim::sameId(drive.id, *id)) || sameText(drive.deviceName, wanted) || sameText(drive.name, wanted))
            return drive.id;
    error = "no drive has the device name, name or id " + wanted;
    return std::nullopt;
}

int runMount(Run& run)
{
    int exitStatus = kExitSuccess;
    auto volume = volumeArgument(run, 0, true, exitStatus);
    if (!volume) return exitStatus;
    // Stays null without --drive, which leaves the choice of a free drive to the library.
    NTMS_GUID drive{};
    // A wrong drive name is reported before the library is started, like a wrong volume.
    if (run.invocation.has("--drive")) {
        std::string error;
        auto named = driveArgument(run, error);
        if (!named) {
            complain(error);
            return kExitWorld;
        }
        drive = *named;
    }
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    RsmExt ext = requestRecord(frame);
    // These ids come from the world or from an earlier command, not from the session just opened;
    // requestRecord has filled in only the session and the pool.
    ext.LMID = volume->ids.lmid;
    ext.PMID = volume->ids.pmid;
    ext.partId = volume->ids.partId;
    ext.driveId = drive;
    RsmStatus status = freshStatus();
    int code = rsmMountMedia(&ext, numberOption(run, "--options", kDefaultMountOptions),
                             numberOption(run, "--timeout", kDefaultTimeLimit), &status);
    run.out.call("rsmMountMedia", code, &status);
    if (code == 0) {
        // driveId went in as the wish, possibly null, and is read back here as the drive that was
        // used.
        run.out.value("driveId", rsmsim::idText(ext.driveId));
        // strnlen stops at the end of the array, so a name that fills it without a terminating
        // null is still read within bounds.
        run.out.value("driveName", std::string(ext.driveName, strnlen(ext.driveName, sizeof ext.driveName)));
    }
    return exitFor(code);
}

int runDismount(Run& run)
{
    int exitStatus = kExitSuccess;
    auto volume = volumeArgument(run, 0, true, exitStatus);
    if (!volume) return exitStatus;
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    RsmStatus status = freshStatus();
    // The logical media id is enough to name the volume, so this works in a new session, although
    // the mount was made by another run of rsmhost.
    int code = rsmDismount(frame.session(), &volume->ids.lmid, &status);
    run.out.call("rsmDismount", code, &status);
    return exitFor(code);
}

int runQuery(Run& run)
{
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    DWORD isOnline = 0;
    RsmStatus status = freshStatus();
    int code = rsmQueryMedia(run.invocation.args[0].c_str(), frame.session(), frame.pool(), &isOnline, &status);
    run.out.call("rsmQueryMedia", code, &status);
    // The code says whether the question was answered, and isOnline is the answer. A library that
    // is offline gives 0 here and still exit status 0, so scripts have to read the value.
    if (code == 0) run.out.number("isOnline", isOnline);
    return exitFor(code);
}

int runPData(Run& run)
{
    int exitStatus = kExitSuccess;
    // False, because the cartridge data is looked up by the pmid, which a volume that is not
    // allocated can have too.
    auto volume = volumeArgument(run, 0, false, exitStatus);
    if (!volume) return exitStatus;
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    // The call is given the two arrays without their sizes, so neither may be made smaller than
    // what the library can write into it.
    char barCode[64] = {};
    char sequenceNumber[32] = {};
    DWORD barCodeLength = 0;
    RsmStatus status = freshStatus();
    int code = rsmGetPData(frame.session(), &volume->ids.pmid, barCode, &barCodeLength, sequenceNumber, &status);
    run.out.call("rsmGetPData", code, &status);
    if (code == 0) {
        run.out.value("barCode", std::string(barCode, strnlen(barCode, sizeof barCode)));
        // Printed as the library reported it; the text above is cut at its null and not at this
        // length.
        run.out.number("barCodeLength", barCodeLength);
        run.out.value("sequenceNumber", std::string(sequenceNumber, strnlen(sequenceNumber, sizeof sequenceNumber)));
    }
    return exitFor(code);
}

int runEject(Run& run)
{
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    // Counted before the call, since older requests may still be held and are not to be shown as
    // this command's.
    size_t before = rsmsim::operatorRequests().size();
    RsmStatus status = freshStatus();
    int code = rsmEjectMedia(run.invocation.args[0].c_str(), frame.session(), frame.pool(), &status);
    run.out.call("rsmEjectMedia", code, &status);
    std::vector<rsmsim::OperatorRequest> requests = rsmsim::operatorRequests();
    // New requests are taken to stand at the end of the list: with 2 before and 3 after, only
    // index 2 is printed. This runs whatever the code was, so a request made by a failed call is
    // shown as well.
    for (size_t i = before; i < requests.size(); ++i)
        run.out.value("operator request", requests[i].text);
    return exitFor(code);
}

// Shared by the commands whose help is just this text. The help of label repeats the words,
// because a pointer cannot be joined to string literals, so a change here belongs there too.
const char* const kVolumeHelp = "VOLUME is a volume name (a side's label id, letter case aside), a cartridge's\n"
                                "bar code, or an id {...} of a logical media, a side or a cartridge; without it\n"
                                "the volume that allocate or get obtained last in this world file.";

} // namespace

// Entries are filled by position: kind, name, argument text, summary, help, least and greatest
// argument count, options, handler. An option with nullptr for its value's name is a bare switch.
// help and init-world have no handler, so a caller must deal with them by their kind before it
// calls through the pointer. The handlers index args according to these counts, so lowering a
// minimum needs a test in the handler.
const std::vector<CommandSpec>& commands()
{
    // Built on the first call and kept until the program ends, so the references and pointers
    // given out stay valid.
    static const std::vector<CommandSpec> table = {
        {Kind::Help,
         "help",
         "[COMMAND]",
         "describe rsmhost or one command",
         "Prints the overall help, or the help of one command.",
         0,
         1,
         {},
         nullptr},
        {Kind::Demo,
         "demo",
         "",
         "run the whole way of one volume in a fresh temporary world",
         "Builds the default world in a new temporary directory, switches the trace on\n"
         "there and runs every entry point the way a host application uses them: build\n"
         "the pools, open a session, sweep the drives, allocate and release, get a volume\n"
         "back from the application's import pool, label, mount, dismount, query, read\n"
         "the cartridge data, eject, release, remove the pool and close the session.\n"
         "Prints every call with its code and status record, then the trace file.  The\n"
         "--world option does not apply: the demo's world is saved in its directory.\n"
         "Exit status 0 only when every call answered what the way expects.",
         0,
         0,
         {},
         runDemo},
        {Kind::InitWorld,
         "init-world",
         "",
         "write the embedded default world into the world file",
         "Writes the default world: one ready library LIB1 with four drives and twenty\n"
         "slots, the media type LTO and twelve cartridges VRX001 to VRX012 in Free\\LTO,\n"
         "with the configuration Pools / Server / Main and the library pool LIB1 (or what\n"
         "--top, --appl, --instance and --pool say).  An existing world file is replaced\n"
         "only with --force.",
         0,
         0,
         {{"--force", nullptr, "replace an existing world file"}},
         nullptr},
        {Kind::WorldOnly,
         "config",
         "",
         "store --top, --appl, --instance and --pool in the world file",
         "Stores the configuration options given with it in the world file's \"config\"\n"
         "part, where later commands take them from, and prints the configuration.",
         0,
         0,
         {},
         runConfig},
        {Kind::WorldOnly,
         "show",
         "",
         "print the world: libraries, drives, pools and their volumes, cartridges",
         "Prints the stand-in's world as tables.  With --json, prints the world file's\n"
         "document instead.",
         0,
         0,
         {},
         runShow},
        {Kind::WorldOnly,
         "requests",
         "",
         "list the operator requests",
         "Lists the operator requests that the stand-in holds (eject submits them).",
         0,
         0,
         {},
         runRequests},
        {Kind::Library,
         "open",
         "",
         "rsmLibInitialize: open a session on the library pool",
         "Opens a session on the library pool (--pool) and shows the pool's id, then\n"
         "closes the session again.",
         0,
         0,
         {},
         runOpen},
        {Kind::Library,
         "sweep",
         "",
         "rsmDismountAllDrives: dismount the application's volumes from all drives",
         "Calls rsmDismountAllDrives, which opens and closes a session of its own.",
         0,
         0,
         {},
         runSweep},
        {Kind::Library,
         "build-pool",
         "LIBRARY MEDIATYPE",
         "rsmBuildMediaPool: build the pools for a media type",
         "Builds the top pool, the instance top pool, the library pool LIBRARY for the\n"
         "media type MEDIATYPE and the import pools.  The session is opened on LIBRARY,\n"
         "which need not exist yet (rsmLibInitialize then answers 147).",
         2,
         2,
         {},
         runBuildPool},
        {Kind::Library,
         "destroy-pool",
         "LIBRARY",
         "rsmDestroyMediaPool: remove a library pool",
         "Removes the library pool LIBRARY below the instance top pool.",
         1,
         1,
         {},
         runDestroyPool},
        {Kind::Library,
         "allocate",
         "",
         "rsmAllocateFromScratch: allocate a new volume",
         "Allocates a volume from scratch media in the library pool and prints its ids;\n"
         "later commands take it as the volume obtained last.",
         0,
         0,
         {{"--tlim", "MS", "RSM's time limit for the allocation (default 60000)"}},
         runAllocate},
        {Kind::Library,
         "get",
         "NAME",
         "rsmGetSpecificVolser: obtain a volume by its name",
         "Obtains the volume NAME from the library pool or the application's import pool\n"
         "and prints its ids; later commands take it as the volume obtained last.",
         1,
         1,
         {{"--tlim", "MS", "RSM's time limit for the allocation (default 60000)"}},
         runGet},
        {Kind::Library,
         "delete",
         "NAME",
         "rsmDelete: release a volume by its name",
         "Releases the volume NAME of the library pool.",
         1,
         1,
         {},
         runDelete},
        {Kind::Library,
         "delete-id",
         "[VOLUME]",
         "rsmDeleteById: release a volume by its logical media id",
         kVolumeHelp,
         0,
         1,
         {},
         runDeleteById},
        {Kind::Library,
         "label",
         "NAME [VOLUME]",
         "rsmUpdateRsmDB: record a volume's name and ANSI label",
         "Names the volume's side NAME and hands RSM an 80-byte ANSI label (VOL1) with\n"
         "NAME as its volume serial (1 to 6 characters); the stand-in then knows the\n"
         "volume by NAME.\n\n"
         "VOLUME is a volume name (a side's label id, letter case aside), a cartridge's\n"
         "bar code, or an id {...} of a logical media, a side or a cartridge; without it\n"
         "the volume that allocate or get obtained last in this world file.",
         1,
         2,
         {},
         runLabel},
        {Kind::Library,
         "mount",
         "[VOLUME]",
         "rsmMountMedia: mount a volume and show the drive's device name",
         kVolumeHelp,
         0,
         1,
         {{"--drive", "DRIVE", "the drive to mount in: its device name, name or id (default: any free drive)"},
          {"--options", "N", "RSM's mount options (default 3: read and write)"},
          {"--timeout", "MS", "RSM's time limit for the mount (default 60000)"}},
         runMount},
        {Kind::Library, "dismount", "[VOLUME]", "rsmDismount: dismount a volume", kVolumeHelp, 0, 1, {}, runDismount},
        {Kind::Library,
         "query",
         "NAME",
         "rsmQueryMedia: whether the volume's library is online",
         "Asks whether the library that holds the volume NAME of the library pool is an\n"
         "online library.",
         1,
         1,
         {},
         runQuery},
        {Kind::Library,
         "pdata",
         "[VOLUME]",
         "rsmGetPData: the cartridge's bar code and sequence number",
         kVolumeHelp,
         0,
         1,
         {},
         runPData},
        {Kind::Library,
         "eject",
         "NAME",
         "rsmEjectMedia: ask an operator to take the volume out",
         "Asks an operator, through an operator request, to take the volume NAME of the\n"
         "library pool out of its library; prints the request's text.",
         1,
         1,
         {},
         runEject},
        {Kind::Standalone,
         "trace",
         "FILE...",
         "read trace files: the calls, a summary, JSON or a timeline picture",
         "Reads trace files as the library writes them (lines of several threads and\n"
         "processes interleaved, a cut last line) and groups the lines of each thread\n"
         "into calls of the entry points: the thread, the start and the duration, the\n"
         "session and volume the lines name, the RSM calls with their results (a failed\n"
         "one marked !) and the call's result where the trace shows it.  A line that is\n"
         "not a trace line is counted and shown.  Calls appear as they end.  The filters\n"
         "apply to every output.  --json prints one document, --json-lines one record per\n"
         "line.  Exit status 4 when a file cannot be read or the picture not written.",
         1,
         SIZE_MAX,
         {{"--thread", "N", "only the calls of this thread id"},
          {"--entry", "NAME", "only the calls of this entry point"},
          {"--since", "TIME", "only calls that start at or after TIME (YYYY-MM-DD[ HH:MM[:SS[.mmm]]])"},
          {"--until", "TIME", "only calls that start at or before TIME"},
          {"--failed", nullptr, "only failed calls"},
          {"--summary", nullptr, "the figures instead of the calls: per entry point, per RSM operation, retries"},
          {"--json-lines", nullptr, "one JSON record per line: calls, unreadable lines, the summary, the end"},
          {"--svg", "FILE", "also draw the timeline into FILE: a lane per thread, a bar per call"}},
         runTrace},
    };
    return table;
}

// The name must match exactly, letter case included. The result points into the table and is not
// to be freed; for an unknown name it is null, which the caller has to test.
const CommandSpec* findCommand(const std::string& name)
{
    for (const auto& command : commands())
        if (name == command.name) return &command;
    return nullptr;
}

} // namespace rsmhost

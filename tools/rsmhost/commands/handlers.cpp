// The handlers of rsmhost's commands: one per entry point of the library,
// and the commands that look at the world or set up rsmhost's state.
#include "commands/handlers.h"

#include "commands/console.h"
#include "world/text.h"
#include "world/world_view.h"

#include <rsmsim/control.h>

#include <cerrno>
#include <cstring>

namespace rsmhost {

namespace {

constexpr DWORD kDefaultTimeLimit = 60000;
constexpr DWORD kDefaultMountOptions = NTMS_MOUNT_READ | NTMS_MOUNT_WRITE;

int exitFor(int code) { return code == 0 ? kExitSuccess : kExitLibraryFailed; }

DWORD numberOption(const Run& run, const char* name, DWORD fallback)
{
    // The parser has checked that the value is a number.
    return run.invocation.has(name) ? *parseDword(run.invocation.options.at(name)) : fallback;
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
        if (initializeLibrary(run.out, run.config, run.trace ? &*run.trace : nullptr) != 0) return;
        if (!pool) {
            ready_ = true;
            return;
        }
        int code = openSession(run.out, *pool, session_);
        ready_ = code == 0 || (acceptMissingPool && code == RSM_OBJECT_MISSING && session_.open());
        if (code == RSM_OBJECT_MISSING && !acceptMissingPool)
            run.out.text("    (no library pool " + run.config.top + "\\" + run.config.instance + "\\" + *pool +
                         " yet: rsmhost build-pool " + *pool + " MEDIATYPE builds it)");
    }
    ~Frame() { closeSession(run_.out, session_); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    bool ready() const { return ready_; }
    HANDLE session() const { return session_.handle; }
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
    std::optional<Volume> volume;
    std::string error;
    if (index < run.invocation.args.size()) {
        // A name or a bar code is looked up in a picture of the whole world.
        Json world;
        if (readWorldDocument(run.invocation.world, world, error))
            volume = findVolume(WorldView::of(world), run.invocation.args[index], error);
    } else if (run.state.lastVolume) {
        volume = Volume{*run.state.lastVolume, describeVolume(*run.state.lastVolume)};
    } else {
        error = "no volume was obtained in this world yet (allocate or get one), so name it";
    }
    if (!volume) {
        complain(error);
        exitStatus = run.state.lastVolume || index < run.invocation.args.size() ? kExitNotFound : kExitUsage;
        return std::nullopt;
    }
    if (needLmid && rsmsim::isNullId(volume->ids.lmid)) {
        complain(volume->description + " is not allocated (allocate or get it first)");
        exitStatus = kExitWorldRefused;
        return std::nullopt;
    }
    run.out.text(volume->description + ":");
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
    VolumeIds ids{ext.LMID, ext.PMID, ext.partId};
    run.state.lastVolume = ids;
    run.stateChanged = true;
    printIds(run, ext);
    run.out.value("volume", describeVolume(ids));
}

RsmExt requestRecord(Frame& frame)
{
    RsmExt ext;
    std::memset(&ext, 0, sizeof ext);
    ext.session = frame.session();
    ext.mediaPool = *frame.pool();
    return ext;
}

bool isLabelSerial(const std::string& name)
{
    if (name.empty() || name.size() > 6) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c >= 0x7F) return false;
    return true;
}

// What the world's state says about a call on this volume that failed.
template <class Designator> void hintAbout(Run& run, const char* entry, const Designator& volume)
{
    Json world;
    std::string error;
    if (!readWorldDocument(run.invocation.world, world, error)) return;
    if (auto words = volumeHint(WorldView::of(world), entry, volume)) run.out.hint(*words);
}

} // namespace

std::optional<std::string> usageProblem(const Invocation& invocation)
{
    const std::string name = invocation.command->name;
    // The all-zero id is the null id: it names nothing, whatever holds none.
    for (const auto& arg : invocation.args)
        if (auto id = parseId(arg); id && rsmsim::isNullId(*id)) return "the all-zero id " + arg + " names nothing";
    for (const auto& [option, value] : invocation.options)
        if (auto id = parseId(value); id && rsmsim::isNullId(*id)) return "the all-zero id " + value + " names nothing";
    if (auto problem = consoleUsageProblem(invocation)) return problem;
    if (name == "get" && invocation.args[0].size() >= sizeof(RsmExt::volser))
        return "a volume name takes at most 255 characters";
    if (name == "label" && !isLabelSerial(invocation.args[0]))
        return "an ANSI volume label holds a name of 1 to 6 printable characters without blanks";
    return std::nullopt;
}

int runShow(Run& run)
{
    Json world;
    std::string error;
    if (!readWorldDocument(run.invocation.world, world, error)) {
        complain(error);
        return kExitWorldRefused;
    }
    bool map = run.invocation.has("--map");
    if (run.invocation.json)
        run.out.result()[map ? "map" : "world"] =
            map ? mapJson(WorldView::of(world)) : worldFileDocument(world, run.state);
    else if (map)
        printMap(WorldView::of(world));
    else
        printWorld(WorldView::of(world));
    return kExitSuccess;
}

int runExport(Run& run)
{
    Json world;
    std::string error;
    if (!readWorldDocument(run.invocation.world, world, error)) {
        complain(error);
        return kExitWorldRefused;
    }
    Json document = worldFileDocument(world, run.state);
    if (run.invocation.args.empty() && run.invocation.json) {
        // The world file inside the one document that --json prints.
        run.out.result()["document"] = document;
        return kExitSuccess;
    }
    std::string text = document.dump(2) + "\n";
    if (run.invocation.args.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return kExitSuccess;
    }
    const std::string& path = run.invocation.args[0];
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
        complain("cannot write " + path + ": " + std::strerror(errno));
        return kExitWorldUnwritable;
    }
    run.out.text("wrote the world of " + run.invocation.world + " to " + path);
    run.out.result()["file"] = path;
    return kExitSuccess;
}

int runConfig(Run& run)
{
    run.state.config = run.config;
    run.stateChanged = true;
    run.out.value("top", run.config.top);
    run.out.value("appl", run.config.appl);
    run.out.value("instance", run.config.instance);
    run.out.value("pool", run.config.pool);
    return kExitSuccess;
}

int runOpen(Run& run)
{
    Frame frame(run, &run.config.pool);
    return frame.ready() ? kExitSuccess : kExitLibraryFailed;
}

int runSweep(Run& run)
{
    Frame frame(run, nullptr);
    if (!frame.ready()) return kExitLibraryFailed;
    RsmStatus status = freshStatus();
    int code = rsmDismountAllDrives(&status);
    run.out.call("rsmDismountAllDrives", code, &status);
    return exitFor(code);
}

int runBuildPool(Run& run)
{
    const std::string& library = run.invocation.args[0];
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
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    RsmExt ext = requestRecord(frame);
    std::memcpy(ext.volser, name.c_str(), name.size() + 1);
    RsmStatus status = freshStatus();
    int code = rsmGetSpecificVolser(&ext, numberOption(run, "--tlim", kDefaultTimeLimit), &status);
    run.out.call("rsmGetSpecificVolser", code, &status);
    if (code != 0) hintAbout(run, "rsmGetSpecificVolser", name);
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
    if (code != 0) hintAbout(run, "rsmDelete", run.invocation.args[0]);
    return exitFor(code);
}

int runDeleteById(Run& run)
{
    int exitStatus = kExitSuccess;
    auto volume = volumeArgument(run, 0, true, exitStatus);
    if (!volume) return exitStatus;
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    RsmStatus status = freshStatus();
    int code = rsmDeleteById(&volume->ids.lmid, frame.session(), &status);
    run.out.call("rsmDeleteById", code, &status);
    if (code != 0) hintAbout(run, "rsmDeleteById", volume->ids);
    return exitFor(code);
}

int runLabel(Run& run)
{
    const std::string& name = run.invocation.args[0];
    int exitStatus = kExitSuccess;
    auto volume = volumeArgument(run, 1, true, exitStatus);
    if (!volume) return exitStatus;
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    std::vector<char> label = ansiVolumeLabel(name);
    RsmStatus status = freshStatus();
    int code = rsmUpdateRsmDB(frame.session(), &volume->ids.lmid, &volume->ids.partId, name.c_str(),
                              static_cast<DWORD>(label.size()), label.data(), &status);
    run.out.call("rsmUpdateRsmDB", code, &status);
    if (code != 0) hintAbout(run, "rsmUpdateRsmDB", volume->ids);
    if (code == 0) run.out.value("volume", describeVolume(volume->ids));
    return exitFor(code);
}

namespace {

// The drive that --drive names: its device name, its name or its id.
std::optional<NTMS_GUID> driveArgument(const Run& run, std::string& error)
{
    const std::string& wanted = run.invocation.options.at("--drive");
    std::optional<NTMS_GUID> id = parseId(wanted);
    Json world;
    if (!readWorldDocument(run.invocation.world, world, error)) return std::nullopt;
    for (const auto& drive : WorldView::of(world).drives)
        if ((id && rsmsim::sameId(drive.id, *id)) || sameText(drive.deviceName, wanted) || sameText(drive.name, wanted))
            return drive.id;
    error = "no drive has the device name, name or id " + wanted;
    return std::nullopt;
}

} // namespace

int runMount(Run& run)
{
    int exitStatus = kExitSuccess;
    auto volume = volumeArgument(run, 0, true, exitStatus);
    if (!volume) return exitStatus;
    NTMS_GUID drive{};
    if (run.invocation.has("--drive")) {
        std::string error;
        auto named = driveArgument(run, error);
        if (!named) {
            complain(error);
            return kExitNotFound;
        }
        drive = *named;
    }
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    RsmExt ext = requestRecord(frame);
    ext.LMID = volume->ids.lmid;
    ext.PMID = volume->ids.pmid;
    ext.partId = volume->ids.partId;
    ext.driveId = drive;
    RsmStatus status = freshStatus();
    DWORD options = numberOption(run, "--options", kDefaultMountOptions);
    // RSM takes the drive id as the drive to use only when told so.
    if (run.invocation.has("--drive")) options |= NTMS_MOUNT_SPECIFIC_DRIVE;
    int code = rsmMountMedia(&ext, options, numberOption(run, "--timeout", kDefaultTimeLimit), &status);
    run.out.call("rsmMountMedia", code, &status);
    if (code != 0) hintAbout(run, "rsmMountMedia", volume->ids);
    if (code == 0) {
        run.out.value("driveId", rsmsim::idText(ext.driveId));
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
    int code = rsmDismount(frame.session(), &volume->ids.lmid, &status);
    run.out.call("rsmDismount", code, &status);
    if (code != 0) hintAbout(run, "rsmDismount", volume->ids);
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
    if (code != 0) hintAbout(run, "rsmQueryMedia", run.invocation.args[0]);
    if (code == 0) run.out.number("isOnline", isOnline);
    return exitFor(code);
}

int runPData(Run& run)
{
    int exitStatus = kExitSuccess;
    auto volume = volumeArgument(run, 0, false, exitStatus);
    if (!volume) return exitStatus;
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    char barCode[64] = {};
    char sequenceNumber[32] = {};
    DWORD barCodeLength = 0;
    RsmStatus status = freshStatus();
    int code = rsmGetPData(frame.session(), &volume->ids.pmid, barCode, &barCodeLength, sequenceNumber, &status);
    run.out.call("rsmGetPData", code, &status);
    if (code != 0) hintAbout(run, "rsmGetPData", volume->ids);
    if (code == 0) {
        run.out.value("barCode", std::string(barCode, strnlen(barCode, sizeof barCode)));
        run.out.number("barCodeLength", barCodeLength);
        run.out.value("sequenceNumber", std::string(sequenceNumber, strnlen(sequenceNumber, sizeof sequenceNumber)));
    }
    return exitFor(code);
}

int runEject(Run& run)
{
    Frame frame(run, &run.config.pool);
    if (!frame.ready()) return kExitLibraryFailed;
    size_t before = rsmsim::operatorRequests().size();
    RsmStatus status = freshStatus();
    int code = rsmEjectMedia(run.invocation.args[0].c_str(), frame.session(), frame.pool(), &status);
    run.out.call("rsmEjectMedia", code, &status);
    if (code != 0) hintAbout(run, "rsmEjectMedia", run.invocation.args[0]);
    std::vector<rsmsim::OperatorRequest> requests = rsmsim::operatorRequests();
    for (size_t i = before; i < requests.size(); ++i)
        run.out.value("operator request", requests[i].text);
    return exitFor(code);
}

} // namespace rsmhost

// rsmhost demo: the whole way of one volume through the library, in a fresh
// temporary world, with every call checked against the code the way expects.
#include "commands/run.h"

#include "world/world_print.h"
#include "world/world_view.h"

#include <rsmsim/control.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace rsmhost {

namespace {

constexpr DWORD kTimeLimit = 60000;
// The label on the side of the cartridge that importCartridge adds, and later the name by which
// that volume is fetched and released.
constexpr const char* kImportedVolume = "IMP001";
// Given to the second allocated volume through rsmUpdateRsmDB. The query, the eject and the last
// release find the volume by it, so they have to come after that call.
constexpr const char* kVolume = "VOL001";

// Counts the calls that did not answer what the way expects.
class Way {
  public:
    explicit Way(Output& out) : out_(out) {}

    void step(const std::string& heading) { out_.text("\n-- " + heading); }

    // Status is passed as a pointer because the library call that fills it is itself an argument
    // here: by the time this body reads it the call has finished, whatever the order of the
    // arguments. The code is handed back so that the caller can print details after a success.
    int call(const char* entry, int code, const RsmStatus* status, int expected = 0)
    {
        out_.call(entry, code, status, expected);
        check(code, expected);
        return code;
    }

    // For steps whose code comes from elsewhere, such as openSession. A missing code counts as
    // unexpected, just like a wrong one.
    void check(std::optional<int> code, int expected)
    {
        if (!code || *code != expected) ++unexpected_;
    }

    // Counts a failure that has no return code, such as a missing pool, so that it still affects
    // the exit code.
    void fault(const std::string& what)
    {
        complain(what);
        ++unexpected_;
    }

    int unexpected() const { return unexpected_; }

  private:
    // Held by reference, so the Output has to outlive the Way.
    Output& out_;
    int unexpected_ = 0;
};

// Returns the path of a new directory, or an empty string when it cannot be made.
std::string temporaryDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "rsmhost-demo-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp writes the unique letters over the six X's in place, so it needs a writable buffer
    // that ends in a null character.
    name.push_back('\0');
    if (!::mkdtemp(name.data())) return {};
    return name.data();
}

// An operator importing a cartridge that already carries one of the
// application's volumes: it lands in the application's media import pool.
bool importCartridge(const rsmsim::DefaultWorld& made, const std::string& importPool, Output& out)
{
    // Works only once the pools are built; a missing pool returns false before anything is added.
    std::optional<NTMS_GUID> pool = rsmsim::findPool(importPool);
    if (!pool) return false;
    rsmsim::CartridgeSpec spec;
    spec.library = made.library;
    spec.mediaType = made.mediaType;
    // The list counts from 0, so index 12 is the slot called 13 in the message below. The at call
    // throws if the world has fewer slots.
    spec.homeSlot = made.slots.at(12);
    spec.pool = *pool;
    spec.barCode = "VRX013";
    spec.sequenceNumber = "0013";
    spec.sides = {rsmsim::SideSpec{kImportedVolume}};
    rsmsim::addCartridge(spec);
    out.text("    cartridge VRX013 with the volume " + std::string(kImportedVolume) + " is now in " + importPool +
             ", in slot 13");
    return true;
}

// The ids are those the last successful call left in ext, so it is called just after a result of
// 0.
void printRecordIds(Output& out, const RsmExt& ext)
{
    out.value("LMID", rsmsim::idText(ext.LMID));
    out.value("PMID", rsmsim::idText(ext.PMID));
    out.value("partId", rsmsim::idText(ext.partId));
    out.value("volume", describeVolume(VolumeIds{ext.LMID, ext.PMID, ext.partId}));
}

} // namespace

// Once the temporary directory exists, a failed step does not stop the demo: it is counted in way,
// the next steps still run, and the count decides the exit code.
int runDemo(Run& run)
{
    Output& out = run.out;
    const Config& config = run.config;
    std::string dir = temporaryDirectory();
    if (dir.empty()) {
        complain("cannot create a temporary directory for the demo");
        return kExitWorldUnwritable;
    }
    // Clears the simulated world before the default one is built, so nothing from before can
    // change the answers expected below.
    rsmsim::reset();
    rsmsim::DefaultWorld made = rsmsim::buildDefaultWorld();
    HostState state;
    state.config = config;
    TraceTail trace(dir);
    Way way(out);
    const std::string& library = config.pool;

    out.text("rsmhost demo: the whole way of one volume, in a fresh world in " + dir);
    out.text("configuration: TopPoolName " + config.top + ", ApplName " + config.appl + ", InstanceName " +
             config.instance + "; library pool " + library + ", media type LTO\n");
    if (!out.json()) printWorld(WorldView::of(Json::parse(rsmsim::saveWorld())));

    way.step("switch the trace on into " + dir + " and initialize the library");
    way.check(initializeLibrary(out, config, &trace, 0), 0);

    way.step("build the pools; the library pool does not exist yet, so rsmLibInitialize answers 147, "
             "with the session open");
    Session build;
    // The missing pool is the expected answer here and counts as a success. The session is open
    // all the same, and its handle is what builds the pool.
    way.check(openSession(out, library, build, RSM_OBJECT_MISSING), RSM_OBJECT_MISSING);
    // The status is renewed before each library call, so that what is reported belongs to that
    // call and not to the one before.
    RsmStatus status = freshStatus();
    way.call("rsmBuildMediaPool", rsmBuildMediaPool(build.handle, library.c_str(), "LTO", &status), &status);
    // This session was opened while the pool was missing. A second one is opened below, where
    // success is expected, and its pool goes into ext and the calls by name.
    way.check(closeSession(out, build, 0), 0);
    std::string importPool = config.top + "\\" + config.instance + "\\Import\\LTO";
    if (!importCartridge(made, importPool, out)) way.fault("the pool " + importPool + " is missing");

    way.step("open a session on the library pool");
    Session session;
    way.check(openSession(out, library, session, 0), 0);
    RsmExt ext;
    // The one ext record serves every call from here to the eject. It starts as zeros, so its ids
    // are null until a call fills them.
    std::memset(&ext, 0, sizeof ext);
    ext.session = session.handle;
    ext.mediaPool = session.pool;

    way.step("sweep the drives");
    status = freshStatus();
    way.call("rsmDismountAllDrives", rsmDismountAllDrives(&status), &status);

    way.step("allocate a volume from scratch, and release it by its id");
    status = freshStatus();
    if (way.call("rsmAllocateFromScratch", rsmAllocateFromScratch(&ext, kTimeLimit, &status), &status) == 0)
        printRecordIds(out, ext);
    status = freshStatus();
    // Uses the LMID that the allocation just stored in ext, so it has to run before the next call
    // that fills ext.
    way.call("rsmDeleteById", rsmDeleteById(&ext.LMID, session.handle, &status), &status);

    way.step(std::string("get the volume ") + kImportedVolume +
             " back from the application's import pool, and release it by its name");
    // Here volser is an input: it tells rsmGetSpecificVolser which volume to fetch.
    std::strcpy(ext.volser, kImportedVolume);
    status = freshStatus();
    if (way.call("rsmGetSpecificVolser", rsmGetSpecificVolser(&ext, kTimeLimit, &status), &status) == 0)
        printRecordIds(out, ext);
    status = freshStatus();
    way.call("rsmDelete", rsmDelete(kImportedVolume, session.handle, &session.pool, &status), &status);

    way.step(std::string("allocate again and record the label ") + kVolume);
    status = freshStatus();
    // Replaces the ids of the volumes released above; the label, the dismount and the cartridge
    // data below all refer to this volume.
    if (way.call("rsmAllocateFromScratch", rsmAllocateFromScratch(&ext, kTimeLimit, &status), &status) == 0)
        printRecordIds(out, ext);
    std::vector<char> label = ansiVolumeLabel(kVolume);
    status = freshStatus();
    way.call("rsmUpdateRsmDB",
             rsmUpdateRsmDB(session.handle, &ext.LMID, &ext.partId, kVolume, static_cast<DWORD>(label.size()),
                            label.data(), &status),
             &status);

    way.step("mount it in any free drive, and dismount it");
    // A null drive id asks for any free drive. The call puts the drive it used here, which is why
    // the id is printed only after a success.
    std::memset(&ext.driveId, 0, sizeof ext.driveId);
    status = freshStatus();
    if (way.call("rsmMountMedia", rsmMountMedia(&ext, NTMS_MOUNT_READ | NTMS_MOUNT_WRITE, kTimeLimit, &status),
                 &status) == 0) {
        out.value("driveId", rsmsim::idText(ext.driveId));
        // strnlen stops at the end of the field, so a name that fills it without a closing null
        // character is not read past.
        out.value("driveName", std::string(ext.driveName, strnlen(ext.driveName, sizeof ext.driveName)));
    }
    status = freshStatus();
    way.call("rsmDismount", rsmDismount(session.handle, &ext.LMID, &status), &status);

    way.step("ask whether its library is online, and read the cartridge data");
    DWORD isOnline = 0;
    status = freshStatus();
    if (way.call("rsmQueryMedia", rsmQueryMedia(kVolume, session.handle, &session.pool, &isOnline, &status), &status) ==
        0) {
        out.number("isOnline", isOnline);
        // A return code of 0 says only that the query worked, so the answer itself is checked
        // separately.
        if (isOnline != 1) way.fault("a volume in an online library answered isOnline " + std::to_string(isOnline));
    }
    char barCode[64] = {};
    char sequenceNumber[32] = {};
    DWORD barCodeLength = 0;
    status = freshStatus();
    if (way.call("rsmGetPData",
                 rsmGetPData(session.handle, &ext.PMID, barCode, &barCodeLength, sequenceNumber, &status),
                 &status) == 0) {
        out.value("barCode", std::string(barCode, strnlen(barCode, sizeof barCode)));
        out.number("barCodeLength", barCodeLength);
        out.value("sequenceNumber", std::string(sequenceNumber, strnlen(sequenceNumber, sizeof sequenceNumber)));
    }

    way.step("eject it: the stand-in now holds an operator request with the message function's text");
    // Taken before the eject, so that only requests added by it are printed: with 2 before and 3
    // after, the loop shows index 2 alone.
    size_t requestsBefore = rsmsim::operatorRequests().size();
    status = freshStatus();
    way.call("rsmEjectMedia", rsmEjectMedia(kVolume, session.handle, &session.pool, &status), &status);
    std::vector<rsmsim::OperatorRequest> requests = rsmsim::operatorRequests();
    for (size_t i = requestsBefore; i < requests.size(); ++i)
        out.value("operator request", requests[i].text);
    // Exactly one new request is expected; none and two both count as a fault.
    if (requests.size() != requestsBefore + 1) way.fault("the eject left no operator request");

    way.step("release it, remove the library pool and close the session");
    status = freshStatus();
    // The volume is released before its pool is removed, since a pool that still holds allocated
    // volumes does not go away. Closing comes last because both calls need the session's handle.
    way.call("rsmDelete", rsmDelete(kVolume, session.handle, &session.pool, &status), &status);
    status = freshStatus();
    way.call("rsmDestroyMediaPool", rsmDestroyMediaPool(session.handle, library.c_str(), &status), &status);
    way.check(closeSession(out, session, 0), 0);

    std::string worldPath = dir + "/rsmworld.db";
    std::string error;
    // Until now the world has lived in memory; this stores it with the configuration in state. The
    // directory is left in place, because the message tells the user to open the world in it.
    if (createWorldDatabase(worldPath, state, false, error)) {
        out.text("\nthe demo's world is stored: rsmhost --world " + worldPath + " show");
        out.result()["world"] = worldPath;
    } else {
        way.fault(error);
    }
    out.trace(trace.file(), trace.allLines());

    if (way.unexpected() == 0)
        out.text("\nevery call answered what the way expects");
    else
        out.text("\n" + std::to_string(way.unexpected()) + " calls or checks went otherwise than the way expects");
    out.result()["unexpected"] = way.unexpected();
    // The steps' own failures share this one exit code; the count in the result tells how many
    // there were.
    return way.unexpected() == 0 ? kExitSuccess : kExitLibraryFailed;
}

} // namespace rsmhost

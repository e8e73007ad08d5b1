// The entry point call of each library command, and what it prints of the
// call's results; the frame around them is library_command.cpp's.
#include "commands/library_calls.h"

#include "commands/library_command.h"
#include "world/text.h"

#include <rsmsim/control.h>

#include <cstring>

namespace rsmhost {

namespace {

// Each call handler turns the command's arguments into one library entry point call and returns
// that call's code. Handlers with results to print call answered first, which reports the call and
// tells whether it succeeded; the others leave that report to runLibraryCommand. The session, pool
// and volume come from the LibraryCall, which must be filled before a handler runs. Allocate, get
// and mount pass an RsmExt that the library both reads and writes, so its ids are printed only
// after success.
constexpr DWORD kDefaultTimeLimit = 60000;
constexpr DWORD kDefaultMountOptions = NTMS_MOUNT_READ | NTMS_MOUNT_WRITE;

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
    // Reached only after a successful call, so a failed allocate or get leaves the earlier
    // lastVolume in place.
    VolumeIds ids{ext.LMID, ext.PMID, ext.partId};
    run.state.lastVolume = ids;
    run.stateChanged = true;
    printIds(run, ext);
    run.out.value("volume", describeVolume(ids));
}

// The drive that --drive names: its device name, its name or its id.
std::optional<NTMS_GUID> driveArgument(const Run& run, std::string& error)
{
    const std::string& wanted = run.invocation.options.at("--drive");
    // Empty when the text is not an id, which leaves the two names to match on. The first drive in
    // the view that matches in any of the three ways wins.
    std::optional<NTMS_GUID> id = parseId(wanted);
    Json world;
    if (!readWorldDocument(run.invocation.world, world, error)) return std::nullopt;
    for (const auto& drive : WorldView::of(world).drives)
        if ((id && rsmsim::sameId(drive.id, *id)) || sameText(drive.deviceName, wanted) || sameText(drive.name, wanted))
            return drive.id;
    error = "no drive has the device name, name or id " + wanted;
    return std::nullopt;
}

// Stops at size when the field holds no terminator, so a full 64-byte array gives 64 characters
// and nothing past it is read.
std::string bounded(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

} // namespace

int callSweep(LibraryCall& call) { return rsmDismountAllDrives(&call.status); }

int callBuildPool(LibraryCall& call)
{
    return rsmBuildMediaPool(call.session(), call.arg(0).c_str(), call.arg(1).c_str(), &call.status);
}

int callDestroyPool(LibraryCall& call)
{
    return rsmDestroyMediaPool(call.session(), call.arg(0).c_str(), &call.status);
}

int callAllocate(LibraryCall& call)
{
    RsmExt ext = call.request();
    int code = rsmAllocateFromScratch(&ext, call.number("--tlim", kDefaultTimeLimit), &call.status);
    if (call.answered(code)) obtained(call.run, ext);
    return code;
}

int callGet(LibraryCall& call)
{
    const std::string& name = call.arg(0);
    RsmExt ext = call.request();
    // Copies the terminator too: a name of 6 characters takes 7 bytes. usageProblem refuses a get
    // name of sizeof volser or more, which keeps this copy inside the field.
    std::memcpy(ext.volser, name.c_str(), name.size() + 1);
    int code = rsmGetSpecificVolser(&ext, call.number("--tlim", kDefaultTimeLimit), &call.status);
    if (call.answered(code)) obtained(call.run, ext);
    return code;
}

int callDelete(LibraryCall& call) { return rsmDelete(call.arg(0).c_str(), call.session(), call.pool(), &call.status); }

int callDeleteById(LibraryCall& call) { return rsmDeleteById(&call.volume->ids.lmid, call.session(), &call.status); }

int callLabel(LibraryCall& call)
{
    const std::string& name = call.arg(0);
    VolumeIds& ids = call.volume->ids;
    std::vector<char> label = ansiVolumeLabel(name);
    int code = rsmUpdateRsmDB(call.session(), &ids.lmid, &ids.partId, name.c_str(), static_cast<DWORD>(label.size()),
                              label.data(), &call.status);
    if (call.answered(code)) call.run.out.value("volume", describeVolume(ids));
    return code;
}

int prepareMount(LibraryCall& call)
{
    // Without --drive, call.drive stays empty and the mount names no drive. The test also guards
    // driveArgument, whose lookup with at() throws when the option is absent.
    if (!call.run.invocation.has("--drive")) return kExitSuccess;
    std::string error;
    call.drive = driveArgument(call.run, error);
    if (!call.drive) {
        complain(error);
        return kExitNotFound;
    }
    return kExitSuccess;
}

int callMount(LibraryCall& call)
{
    RsmExt ext = call.request();
    ext.LMID = call.volume->ids.lmid;
    ext.PMID = call.volume->ids.pmid;
    ext.partId = call.volume->ids.partId;
    // When no drive was named this is a zero id, and the flag below is not added. The flag is
    // or-ed in after --options is read, so the caller's own bits are kept.
    ext.driveId = call.drive.value_or(NTMS_GUID{});
    DWORD options = call.number("--options", kDefaultMountOptions);
    // RSM takes the drive id as the drive to use only when told so.
    if (call.drive) options |= NTMS_MOUNT_SPECIFIC_DRIVE;
    int code = rsmMountMedia(&ext, options, call.number("--timeout", kDefaultTimeLimit), &call.status);
    if (call.answered(code)) {
        call.run.out.value("driveId", rsmsim::idText(ext.driveId));
        call.run.out.value("driveName", bounded(ext.driveName, sizeof ext.driveName));
    }
    return code;
}

int callDismount(LibraryCall& call) { return rsmDismount(call.session(), &call.volume->ids.lmid, &call.status); }

int callQuery(LibraryCall& call)
{
    // Printed only if the call succeeded, so the starting 0 is not shown as an answer after a
    // failure.
    DWORD isOnline = 0;
    int code = rsmQueryMedia(call.arg(0).c_str(), call.session(), call.pool(), &isOnline, &call.status);
    if (call.answered(code)) call.run.out.number("isOnline", isOnline);
    return code;
}

int callPData(LibraryCall& call)
{
    char barCode[64] = {};
    char sequenceNumber[32] = {};
    DWORD barCodeLength = 0;
    int code =
        rsmGetPData(call.session(), &call.volume->ids.pmid, barCode, &barCodeLength, sequenceNumber, &call.status);
    if (call.answered(code)) {
        call.run.out.value("barCode", bounded(barCode, sizeof barCode));
        call.run.out.number("barCodeLength", barCodeLength);
        call.run.out.value("sequenceNumber", bounded(sequenceNumber, sizeof sequenceNumber));
    }
    return code;
}

int callEject(LibraryCall& call)
{
    // Counted before the call so that only later requests are printed: with 2 before and 3 after,
    // the loop prints index 2. This relies on new requests going to the end of the list.
    size_t before = rsmsim::operatorRequests().size();
    int code = rsmEjectMedia(call.arg(0).c_str(), call.session(), call.pool(), &call.status);
    // Called here so that the call's own report comes before the operator requests. Its answer is
    // not tested, because requests are listed after a failure too.
    call.answered(code);
    std::vector<rsmsim::OperatorRequest> requests = rsmsim::operatorRequests();
    for (size_t i = before; i < requests.size(); ++i)
        call.run.out.value("operator request", requests[i].text);
    return code;
}

int runOpen(Run& run)
{
    // The constructor starts the library and opens the configured pool; ready() tells whether both
    // worked.
    Frame frame(run, &run.config.pool);
    return frame.ready() ? kExitSuccess : kExitLibraryFailed;
}

} // namespace rsmhost

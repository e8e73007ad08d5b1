// Each main entry point against the bare sequence that it must make: the
// same RSM calls with the same arguments and the same LocalAlloc/LocalFree,
// and nothing else.  Before the first run of an entry point both are run
// once with the stand-in's call log on and their calls compared, so that
// the ratio of the two is the cost of the library's own work: the guard,
// the status, the trace checks (or, traced, the trace lines) and the
// records it prepares.  Entry points that change the world are measured
// with the call that undoes the change (a release after an allocation, a
// dismount after a mount), made alike on both sides.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "ravidevi.h"
#include <rsmsim/control.h>

namespace {

// The library is given the two halves separately in initializeLibrary; the bare sequences open
// their sessions with the joined form, because a call's text is part of the line that the
// comparison checks.
constexpr char kApplication[] = "Server_Main"; // ApplName "Server", InstanceName "Main"
// Top pool, instance and library name joined into one path. It has to agree with TopPoolName and
// InstanceName in initializeLibrary and with the pools that the worlds create, or the opens with
// NTMS_OPEN_EXISTING find nothing.
constexpr char kLibraryPool[] = "Pools\\Main\\LIB1";
constexpr char kHostLabelType[] = "VRX Standard Label";
constexpr DWORD kTlim = 5000;

// Serves both sides: the library gets it as FormatMsgFn and bareEject calls it directly, so both
// submit the same text. The bound of 260 is the size of the buffer that bareEject passes; a longer
// message is cut and still terminated.
int RSM_CDECL ejectMessage(char* buffer, int messageNumber, const char* volser, DWORD slotNumber,
                           const char* libraryName)
{
    std::snprintf(buffer, 260, "Message %d: remove %s from slot %u of %s", messageNumber, volser,
                  static_cast<unsigned>(slotNumber), libraryName);
    return 0;
}

// What an entry point's world holds for its calls.
struct World {
    // One World is shared by the library and the bare run of an entry point and is not rebuilt
    // between runs, so a run has to leave it fit for the next run of either side. The ids from
    // lmid to physical describe VOL004 in the worlds that hold volumes; ext is both input and
    // output of the volume calls.
    HANDLE session{};
    NTMS_GUID lto{};
    NTMS_GUID pool{};
    NTMS_GUID drive{};
    NTMS_GUID lmid{};
    NTMS_GUID part{};
    NTMS_GUID physical{};
    RsmExt ext{};
    char barCode[64]{};
    char sequenceNumber[32]{};
    char label[80]{};
};

// Fills in the size and type that GetNtmsObjectInformationA needs before the call and leaves the
// other fields as they are. Returning the same record lets the call be written in one expression.
NTMS_OBJECTINFORMATIONA& record(NTMS_OBJECTINFORMATIONA& info, DWORD type)
{
    info.dwSize = sizeof info;
    info.dwType = type;
    return info;
}

// The comparison ignores case and stops at a terminator or at the field's width, so a label that
// fills its whole field without a terminator is not read past its end.
bool sameText(const char* a, size_t width, const char* b) { return strncasecmp(a, b, width) == 0; }

// ---- the bare sequences ------------------------------------------------------

// The lookup by name: the pool's partitions in a list for 100, read until
// the first whose label id is the name.
bool bareLookup(HANDLE session, NTMS_GUID* pool, const char* volser, NTMS_GUID& lmid, NTMS_GUID& physical,
                NTMS_GUID& part)
{
    // LPTR gives zeroed memory. The count goes in as the capacity of the list and comes back as
    // the number of ids written, so it must be set to the capacity before the call.
    auto* ids = static_cast<NTMS_GUID*>(LocalAlloc(LPTR, 100 * sizeof(NTMS_GUID)));
    DWORD count = 100;
    bool found = false;
    if (EnumerateNtmsObject(session, pool, ids, &count, NTMS_PARTITION, 0) == 0) {
        NTMS_OBJECTINFORMATIONA info;
        // The cost follows the volume's place in the list: a volume listed fourth takes one
        // enumeration and four reads. A failed read ends the search with nothing found.
        for (DWORD i = 0; i < count && !found; ++i) {
            if (GetNtmsObjectInformationA(session, &ids[i], &record(info, NTMS_PARTITION)) != 0) break;
            if (sameText(reinterpret_cast<const char*>(info.Info.Partition.OmidLabelId),
                         sizeof info.Info.Partition.OmidLabelId, volser)) {
                // The three outputs are written on a match alone, so a failed lookup leaves the
                // caller's values untouched. The partition record supplies the logical and
                // physical ids; the partition's own id comes from the list.
                lmid = info.Info.Partition.LogicalMedia;
                physical = info.Info.Partition.PhysicalMedia;
                part = ids[i];
                found = true;
            }
        }
    }
    LocalFree(ids);
    return found;
}

// Works on a session of its own and takes nothing from the World, just as the library's initialize
// and terminate pair does.
bool bareLibInitialize(World&)
{
    HANDLE session = OpenNtmsSessionA(nullptr, kApplication, 0);
    if (session == INVALID_HANDLE_VALUE) return false;
    NTMS_GUID pool{};
    DWORD result = CreateNtmsMediaPoolA(session, kLibraryPool, nullptr, NTMS_OPEN_EXISTING, nullptr, &pool);
    // The bitwise or evaluates both operands, so the session is closed even when the pool could
    // not be opened. Results joined this way are good for a test against zero, not as error codes:
    // 2 and 5 would give 7.
    return (result | CloseNtmsSession(session)) == 0;
}

// Goes through all drives and dismounts the host's volumes by way of drive, partition and logical
// medium. A failure in any step ends the sweep through the loop's condition.
bool bareDismountAllDrives(World& w)
{
    // The sweep empties the drive, so the volume is put back before each run. The library's side
    // makes the same call, which puts its cost into both times.
    rsmsim::loadDrive(w.drive, w.part);
    HANDLE session = OpenNtmsSessionA(nullptr, kApplication, 0);
    if (session == INVALID_HANDLE_VALUE) return false;
    auto* ids = static_cast<NTMS_GUID*>(LocalAlloc(LPTR, 50 * sizeof(NTMS_GUID)));
    DWORD count = 50;
    DWORD result = EnumerateNtmsObject(session, nullptr, ids, &count, NTMS_DRIVE, 0);
    for (DWORD i = 0; result == 0 && i < count; ++i) {
        NTMS_OBJECTINFORMATIONA drive;
        result = GetNtmsObjectInformationA(session, &ids[i], &record(drive, NTMS_DRIVE));
        DWORD state = drive.Info.Drive.State;
        // The continue covers two cases: after a failed read the loop's condition then ends the
        // sweep, while a drive that holds nothing is passed over. Here Tape1 is such a drive, as
        // just Tape0 is loaded.
        if (result != 0 || (state != NTMS_DRIVESTATE_MOUNTED && state != NTMS_DRIVESTATE_LOADED) ||
            rsmsim::isNullId(drive.Info.Drive.SavedPartitionId))
            continue;
        NTMS_OBJECTINFORMATIONA side;
        result = GetNtmsObjectInformationA(session, &drive.Info.Drive.SavedPartitionId, &record(side, NTMS_PARTITION));
        // A cartridge with another label type does not belong to the host and stays in its drive.
        // The dismount needs the logical medium, which the drive's record does not give here,
        // hence the extra read of the partition.
        if (result == 0 &&
            sameText(side.Info.Partition.szOmidLabelType, sizeof side.Info.Partition.szOmidLabelType, kHostLabelType))
            result = DismountNtmsMedia(session, &side.Info.Partition.LogicalMedia, 1, 0);
    }
    CloseNtmsSession(session);
    LocalFree(ids);
    return result == 0;
}

// Creates the upper pools, searches the libraries for a ready one that takes LTO, then opens or
// creates the library and import pools and sets the policies. The library is chosen by its media
// type, not by the name LIB1.
bool bareBuildMediaPool(World& w)
{
    NTMS_GUID top{};
    // The results of these two creations are not looked at: the pools exist already after
    // buildWorld, and NTMS_CREATE_NEW then reports an error that is expected. The calls stay
    // because the comparison counts them.
    CreateNtmsMediaPoolA(w.session, "Pools", nullptr, NTMS_CREATE_NEW, nullptr, &top);
    CreateNtmsMediaPoolA(w.session, "Pools\\Main", nullptr, NTMS_CREATE_NEW, nullptr, &top);

    auto* libraries = static_cast<NTMS_GUID*>(LocalAlloc(LPTR, 10 * sizeof(NTMS_GUID)));
    DWORD count = 10;
    DWORD result = EnumerateNtmsObject(w.session, nullptr, libraries, &count, NTMS_LIBRARY, 0);
    NTMS_GUID mediaType{};
    bool found = false;
    NTMS_OBJECTINFORMATIONA typeInfo;
    for (DWORD i = 0; result == 0 && !found && i < count; ++i) {
        NTMS_OBJECTINFORMATIONA library;
        result = GetNtmsObjectInformationA(w.session, &libraries[i], &record(library, NTMS_LIBRARY));
        if (result != 0) break;
        // Two entries more than the library reports, so two media types give a list for four. The
        // variable then turns from capacity into the number found.
        DWORD types = library.Info.Library.dwNumberOfMediaTypes + 2;
        auto* list = static_cast<NTMS_GUID*>(LocalAlloc(LPTR, types * sizeof(NTMS_GUID)));
        result = EnumerateNtmsObject(w.session, &libraries[i], list, &types, NTMS_MEDIA_TYPE, 0);
        for (DWORD j = 0; result == 0 && j < types; ++j) {
            result = GetNtmsObjectInformationA(w.session, &list[j], &record(typeInfo, NTMS_MEDIA_TYPE));
            // The name and the library's state must both fit. The break leaves the inner loop past
            // the free of the list, and found then stops the outer loop.
            if (result == 0 && sameText(typeInfo.szName, sizeof typeInfo.szName, "LTO") &&
                library.dwOperationalState == NTMS_READY) {
                mediaType = list[j];
                found = true;
                break;
            }
        }
        LocalFree(list);
    }
    LocalFree(libraries);
    if (!found) return false;

    NTMS_GUID pool{};
    NTMS_GUID import{};
    // NTMS_OPEN_ALWAYS opens a pool that exists and creates one that does not, so the same calls
    // work in the first run and in all later ones. The plain import pool has no media type; its
    // LTO child has.
    result = CreateNtmsMediaPoolA(w.session, kLibraryPool, &mediaType, NTMS_OPEN_ALWAYS, nullptr, &pool);
    result |= CreateNtmsMediaPoolA(w.session, "Pools\\Main\\Import", nullptr, NTMS_OPEN_ALWAYS, nullptr, &import);
    result |=
        CreateNtmsMediaPoolA(w.session, "Pools\\Main\\Import\\LTO", &mediaType, NTMS_OPEN_ALWAYS, nullptr, &import);
    NTMS_OBJECTINFORMATIONA info;
    // The record is read first and written back with three fields changed, so that the pool's
    // other settings keep their values.
    result |= GetNtmsObjectInformationA(w.session, &pool, &record(info, NTMS_MEDIA_POOL));
    std::strcpy(info.szDescription, "Server created media pool for library LIB1");
    info.Info.MediaPool.AllocationPolicy = NTMS_ALLOCATE_FROMSCRATCH;
    info.Info.MediaPool.DeallocationPolicy = NTMS_DEALLOCATE_TOSCRATCH;
    result |= SetNtmsObjectInformationA(w.session, &pool, &info);
    return result == 0;
}

// Deletes the library pool and creates it again for the next run. The pool is opened by its path
// each time and w.pool is not used, so a run does not depend on the id of the pool that an earlier
// run deleted.
bool bareDestroyMediaPool(World& w)
{
    NTMS_GUID pool{};
    DWORD result = CreateNtmsMediaPoolA(w.session, kLibraryPool, nullptr, NTMS_OPEN_EXISTING, nullptr, &pool);
    result |= DeleteNtmsMediaPool(w.session, &pool);
    result |= CreateNtmsMediaPoolA(w.session, kLibraryPool, &w.lto, NTMS_OPEN_ALWAYS, nullptr, &pool);
    return result == 0;
}

// Allocates a new medium, follows it to its first partition to fill ext, and releases it. The
// world has one scratch medium, so a run that kept it would leave the next run none.
bool bareScratchAndRelease(World& w)
{
    DWORD result =
        AllocateNtmsMedia(w.session, &w.ext.mediaPool, nullptr, &w.ext.LMID, NTMS_ALLOCATE_NEW, kTlim, nullptr);
    NTMS_OBJECTINFORMATIONA info;
    result |= GetNtmsObjectInformationA(w.session, &w.ext.LMID, &record(info, NTMS_LOGICAL_MEDIA));
    // The medium's own count sizes the list exactly and then serves as the capacity of the
    // enumeration.
    DWORD count = info.Info.LogicalMedia.dwNumberOfPartitions;
    auto* ids = static_cast<NTMS_GUID*>(LocalAlloc(LPTR, count * sizeof(NTMS_GUID)));
    result |= EnumerateNtmsObject(w.session, &w.ext.LMID, ids, &count, NTMS_PARTITION, 0);
    result |= GetNtmsObjectInformationA(w.session, &ids[0], &record(info, NTMS_PARTITION));
    w.ext.PMID = info.Info.Partition.PhysicalMedia;
    w.ext.partId = ids[0];
    LocalFree(ids);
    result |= DeallocateNtmsMedia(w.session, &w.ext.LMID, 0);
    return result == 0;
}

bool bareSpecificVolser(World& w)
{
    return bareLookup(w.session, &w.ext.mediaPool, w.ext.volser, w.ext.LMID, w.ext.PMID, w.ext.partId);
}

// Releases VOL004 and allocates the same side again, since the next run looks it up by label.
// Naming w.part matters: the pool also holds the scratch cartridge VRX005, which would not answer
// to that label.
bool bareDeleteAndReallocate(World& w)
{
    NTMS_GUID lmid{}, physical{}, part{};
    if (!bareLookup(w.session, &w.pool, "VOL004", lmid, physical, part)) return false;
    DWORD result = DeallocateNtmsMedia(w.session, &lmid, 0);
    // The allocation gives the medium a new logical id, which is stored in w.lmid.
    // NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE makes a missing medium an error instead of a request to
    // the operator.
    result |=
        AllocateNtmsMedia(w.session, &w.pool, &w.part, &w.lmid, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, kTlim, nullptr);
    return result == 0;
}

bool bareMountAndDismount(World& w)
{
    // The mount writes the chosen drive here, so the previous run's drive is cleared to give all
    // runs the same input.
    w.ext.driveId = rsmsim::kNullId;
    DWORD result = MountNtmsMedia(w.session, &w.ext.LMID, &w.ext.driveId, 1, NTMS_MOUNT_READ | NTMS_MOUNT_WRITE, 0,
                                  kTlim, nullptr);
    NTMS_OBJECTINFORMATIONA drive;
    result |= GetNtmsObjectInformationA(w.session, &w.ext.driveId, &record(drive, NTMS_DRIVE));
    // At most 63 characters are copied and the last byte is set by hand, so the name is terminated
    // whatever the record holds.
    std::memcpy(w.ext.driveName, drive.Info.Drive.szDeviceName, 63);
    w.ext.driveName[63] = '\0';
    result |= DismountNtmsMedia(w.session, &w.ext.LMID, 1, 0);
    return result == 0;
}

using SubmitWide = DWORD(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPNTMS_GUID, LPNTMS_GUID, LPNTMS_GUID);

// Finds the volume, reads medium, library and slot to build the message, and submits it as an
// operator request in wide characters. The medium's record must be read first, as it holds the ids
// of the other two.
bool bareEject(World& w)
{
    NTMS_GUID lmid{}, physical{}, part{};
    if (!bareLookup(w.session, &w.pool, "VOL004", lmid, physical, part)) return false;
    NTMS_OBJECTINFORMATIONA medium, library, slot;
    DWORD result = GetNtmsObjectInformationA(w.session, &physical, &record(medium, NTMS_PHYSICAL_MEDIA));
    result |=
        GetNtmsObjectInformationA(w.session, &medium.Info.PhysicalMedia.CurrentLibrary, &record(library, NTMS_LIBRARY));
    result |=
        GetNtmsObjectInformationA(w.session, &medium.Info.PhysicalMedia.HomeSlot, &record(slot, NTMS_STORAGESLOT));
    char message[260];
    // For VOL004, whose home slot was added with number 4 in LIB1, the text ends in "remove VOL004
    // from slot 4 of LIB1".
    ejectMessage(message, RSM_EJECT_MESSAGE, "VOL004", slot.Info.StorageSlot.Number, library.szName);

    // The module is loaded and the function looked up in each run, so this cost is part of the
    // bare time too. FreeLibrary must come after the submit, because the pointer is not valid once
    // the module may be gone.
    HMODULE module = LoadLibraryA("NTMSAPI.DLL");
    auto submit = reinterpret_cast<SubmitWide>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "SubmitNtmsOperatorRequestW")));
    // One place more than the text for the terminator, which the length of -1 makes
    // MultiByteToWideChar convert as well. The bytes are enough as a count of wide characters,
    // since no character takes more UTF-16 units than it has bytes.
    size_t capacity = std::strlen(message) + 1;
    auto* wide = static_cast<WCHAR*>(LocalAlloc(LPTR, capacity * sizeof(WCHAR)));
    MultiByteToWideChar(GetACP(), 0, message, -1, wide, static_cast<int>(capacity));
    NTMS_GUID arg{}, request{};
    result |= submit(w.session, NTMS_OPREQ_MESSAGE, wide, &arg, &arg, &request);
    FreeLibrary(module);
    LocalFree(wide);
    return result == 0;
}

bool bareQueryMedia(World& w)
{
    NTMS_GUID lmid{}, physical{}, part{};
    if (!bareLookup(w.session, &w.pool, "VOL004", lmid, physical, part)) return false;
    NTMS_OBJECTINFORMATIONA medium, library;
    DWORD result = GetNtmsObjectInformationA(w.session, &physical, &record(medium, NTMS_PHYSICAL_MEDIA));
    result |=
        GetNtmsObjectInformationA(w.session, &medium.Info.PhysicalMedia.CurrentLibrary, &record(library, NTMS_LIBRARY));
    // Nothing else uses the answer; without DoNotOptimize the comparison could be dropped from the
    // measured code.
    benchmark::DoNotOptimize(library.Info.Library.LibraryType == NTMS_LIBRARYTYPE_ONLINE);
    return result == 0;
}

bool bareGetPData(World& w)
{
    NTMS_OBJECTINFORMATIONA medium;
    DWORD result = GetNtmsObjectInformationA(w.session, &w.physical, &record(medium, NTMS_PHYSICAL_MEDIA));
    // Both texts are cut to one less than the width of their buffers and terminated by hand: 31 of
    // 32 characters for the sequence number, 63 of 64 for the bar code.
    std::memcpy(w.sequenceNumber, medium.Info.PhysicalMedia.szSequenceNumber, 31);
    w.sequenceNumber[31] = '\0';
    std::memcpy(w.barCode, medium.Info.PhysicalMedia.szBarCode, 63);
    w.barCode[63] = '\0';
    benchmark::DoNotOptimize(std::strlen(w.barCode));
    return result == 0;
}

// Reads the partition's record, changes name and description, writes it back and then stores the
// raw label. Each run writes the same values, so nothing has to be undone.
bool bareUpdateRsmDB(World& w)
{
    NTMS_OBJECTINFORMATIONA side;
    DWORD result = GetNtmsObjectInformationA(w.session, &w.part, &record(side, NTMS_PARTITION));
    std::strcpy(side.szDescription, "VOL009");
    std::strcpy(side.szName, "VOL009");
    result |= SetNtmsObjectInformationA(w.session, &w.part, &side);
    // The label goes with its full size of 80 bytes and is not a terminated string, so its length
    // must be passed and cannot be measured.
    result |= UpdateNtmsOmidInfo(w.session, &w.lmid, NTMS_OMID_TYPE_RAW_LABEL, sizeof w.label, w.label);
    return result == 0;
}

// ---- the library's calls -------------------------------------------------------

RsmStatus status;

// The session is ended within the run, so that open sessions do not pile up over many iterations.
bool libraryLibInitialize(World&)
{
    HANDLE session{};
    NTMS_GUID pool{};
    if (rsmLibInitialize(&session, &pool, "LIB1", &status) != 0) return false;
    return rsmTerminate(session) == 0;
}

bool libraryDismountAllDrives(World& w)
{
    rsmsim::loadDrive(w.drive, w.part);
    return rsmDismountAllDrives(&status) == 0;
}

bool libraryBuildMediaPool(World& w) { return rsmBuildMediaPool(w.session, "LIB1", "LTO", &status) == 0; }

// The library has no part in the second step: the pool is created again with the same RSM call as
// on the bare side, so the undo weighs equally in both times.
bool libraryDestroyMediaPool(World& w)
{
    NTMS_GUID pool{};
    return rsmDestroyMediaPool(w.session, "LIB1", &status) == 0 &&
           CreateNtmsMediaPoolA(w.session, kLibraryPool, &w.lto, NTMS_OPEN_ALWAYS, nullptr, &pool) == 0;
}

// The steps are joined by &&, where the bare side goes on after an error. The two differ just in
// failing runs, which count as failed on both sides.
bool libraryScratchAndRelease(World& w)
{
    return rsmAllocateFromScratch(&w.ext, kTlim, &status) == 0 && rsmDeleteById(&w.ext.LMID, w.session, &status) == 0;
}

bool librarySpecificVolser(World& w) { return rsmGetSpecificVolser(&w.ext, kTlim, &status) == 0; }

// The reallocation repeats the bare side's call argument for argument, with w.part naming the side
// and w.lmid taking the new logical id.
bool libraryDeleteAndReallocate(World& w)
{
    return rsmDelete("VOL004", w.session, &w.pool, &status) == 0 &&
           AllocateNtmsMedia(w.session, &w.pool, &w.part, &w.lmid, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, kTlim,
                             nullptr) == 0;
}

// The drive id is cleared here as on the bare side, so that both mounts start from the same ext.
bool libraryMountAndDismount(World& w)
{
    w.ext.driveId = rsmsim::kNullId;
    return rsmMountMedia(&w.ext, NTMS_MOUNT_READ | NTMS_MOUNT_WRITE, kTlim, &status) == 0 &&
           rsmDismount(w.session, &w.ext.LMID, &status) == 0;
}

bool libraryEject(World& w) { return rsmEjectMedia("VOL004", w.session, &w.pool, &status) == 0; }

bool libraryQueryMedia(World& w)
{
    DWORD isOnline = 0;
    return rsmQueryMedia("VOL004", w.session, &w.pool, &isOnline, &status) == 0;
}

bool libraryGetPData(World& w)
{
    DWORD length = 0;
    return rsmGetPData(w.session, &w.physical, w.barCode, &length, w.sequenceNumber, &status) == 0;
}

bool libraryUpdateRsmDB(World& w)
{
    return rsmUpdateRsmDB(w.session, &w.lmid, &w.part, "VOL009", sizeof w.label, w.label, &status) == 0;
}

// ---- the worlds ------------------------------------------------------------------

// Pools\Main\LIB1 of LTO in a ready library LIB1 with two drives and
// twenty slots, holding four allocated volumes VOL001 to VOL004 (the last
// one is the volume that the calls ask for) and one scratch medium.
void volumeWorld(World& w)
{
    // The media type comes first because library, pool and cartridges all refer to its id.
    w.lto = rsmsim::addMediaType("LTO");
    rsmsim::LibrarySpec spec;
    spec.name = "LIB1";
    spec.mediaTypes = {w.lto};
    NTMS_GUID library = rsmsim::addLibrary(spec);
    w.drive = rsmsim::addDrive(library, "\\\\.\\Tape0");
    rsmsim::addDrive(library, "\\\\.\\Tape1");
    rsmsim::addPool("Pools");
    rsmsim::addPool("Pools\\Main");
    w.pool = rsmsim::addPool(kLibraryPool, NTMS_POOLTYPE_APPLICATION, &w.lto);
    rsmsim::addPool("Pools\\Main\\Import");
    rsmsim::addPool("Pools\\Main\\Import\\LTO", NTMS_POOLTYPE_APPLICATION, &w.lto);
    // For i = 4 this gives bar code VRX004, sequence number 0004, label VOL004 and slot 4. For i =
    // 5 it gives VRX005 in slot 5, unallocated and without a label: the scratch medium.
    for (DWORD i = 1; i <= 5; ++i) {
        rsmsim::CartridgeSpec cartridge;
        cartridge.library = library;
        cartridge.mediaType = w.lto;
        cartridge.homeSlot = rsmsim::addSlot(library, i);
        cartridge.pool = w.pool;
        cartridge.barCode = "VRX00" + std::to_string(i);
        cartridge.sequenceNumber = "000" + std::to_string(i);
        cartridge.allocated = i < 5;
        if (i < 5) cartridge.sides[0].labelId = "VOL00" + std::to_string(i);
        rsmsim::Cartridge made = rsmsim::addCartridge(cartridge);
        // The ids are kept for the calls that take an id where others look up the name VOL004;
        // they must belong to the same volume.
        if (i == 4) {
            w.lmid = made.logicalMedia[0];
            w.part = made.sides[0];
            w.physical = made.physical;
        }
    }
    w.session = OpenNtmsSessionA(nullptr, "bench", 0);
    w.ext.session = w.session;
    w.ext.mediaPool = w.pool;
    w.ext.LMID = w.lmid;
    std::snprintf(w.ext.volser, sizeof w.ext.volser, "%s", "VOL004");
    // An 80-byte tape volume label: the identifier VOL1, the volume VOL009 and blanks to the end.
    // The memcpy of 10 bytes leaves out the terminator on purpose, as the label has none.
    std::memset(w.label, ' ', sizeof w.label);
    std::memcpy(w.label, "VOL1VOL009", 10);
}

// The volume world with the volume in drive 0 (the sweep puts it back
// into the drive before each run).
void sweepWorld(World& w) { volumeWorld(w); }

// The ready library only, with the hierarchy built once before the runs:
// every run then finds the pools and sets the library pool up again.
void buildWorld(World& w)
{
    w.lto = rsmsim::addMediaType("LTO");
    rsmsim::LibrarySpec spec;
    spec.name = "RSM library";
    // DLT stands before LTO, so the search for the media type has a type to reject as well as one
    // to accept.
    spec.mediaTypes = {rsmsim::addMediaType("DLT"), w.lto};
    rsmsim::addLibrary(spec);
    w.session = OpenNtmsSessionA(nullptr, "bench", 0);
    rsmBuildMediaPool(w.session, "LIB1", "LTO", &status);
}

// The instance's pools, empty, as the pool build leaves them.
void poolWorld(World& w)
{
    w.lto = rsmsim::addMediaType("LTO");
    rsmsim::addPool("Pools");
    rsmsim::addPool("Pools\\Main");
    w.pool = rsmsim::addPool(kLibraryPool, NTMS_POOLTYPE_APPLICATION, &w.lto);
    rsmsim::addPool("Pools\\Main\\Import");
    rsmsim::addPool("Pools\\Main\\Import\\LTO", NTMS_POOLTYPE_APPLICATION, &w.lto);
    w.session = OpenNtmsSessionA(nullptr, "bench", 0);
}

// The volume world with the scratch medium allocated from.
void scratchWorld(World& w)
{
    volumeWorld(w);
    // volumeWorld leaves the id of VOL004 in ext. It is cleared so that ext names no volume until
    // the first run allocates one.
    w.ext.LMID = rsmsim::kNullId;
}

// One entry point with its two sides. Both functions must make the same calls in the same order
// and return true on success, and either must be able to follow the other in the world that
// arrange builds.
struct Entry {
    const char* name;
    void (*arrange)(World&);
    bool (*library)(World&);
    bool (*bare)(World&);
};

// The names become the first part of the benchmark names and the keys of the final table. The
// addresses of the elements identify the arranged world, so the table has to outlive all runs.
const Entry kEntries[] = {
    {"LibInitialize+Terminate", poolWorld, libraryLibInitialize, bareLibInitialize},
    {"DismountAllDrives", sweepWorld, libraryDismountAllDrives, bareDismountAllDrives},
    {"BuildMediaPool", buildWorld, libraryBuildMediaPool, bareBuildMediaPool},
    {"DestroyMediaPool+create", poolWorld, libraryDestroyMediaPool, bareDestroyMediaPool},
    {"AllocateFromScratch+DeleteById", scratchWorld, libraryScratchAndRelease, bareScratchAndRelease},
    {"GetSpecificVolser", volumeWorld, librarySpecificVolser, bareSpecificVolser},
    {"Delete+allocate", volumeWorld, libraryDeleteAndReallocate, bareDeleteAndReallocate},
    {"MountMedia+Dismount", volumeWorld, libraryMountAndDismount, bareMountAndDismount},
    {"EjectMedia", volumeWorld, libraryEject, bareEject},
    {"QueryMedia", volumeWorld, libraryQueryMedia, bareQueryMedia},
    {"GetPData", volumeWorld, libraryGetPData, bareGetPData},
    {"UpdateRsmDB", volumeWorld, libraryUpdateRsmDB, bareUpdateRsmDB},
};

// ---- checking that both make the same calls ------------------------------------

// An id as the comparison sees it: ids of logical media (new with every
// allocation) and of objects gone since are named by their order of first
// appearance in the run; every other id by its text.
struct IdNames {
    // The texts of the ids met so far; the position is the number in the name. A run that meets
    // the new ids A, B and A again gives new#0, new#1 and new#0, whatever the ids are.
    std::vector<std::string> fresh;
    std::string operator()(bool has, const NTMS_GUID& id)
    {
        if (!has) return "none";
        std::string text = rsmsim::idText(id);
        // The type is asked for after the run has ended, so an object deleted during the run comes
        // back as NTMS_UNKNOWN. Media pools are included because DestroyMediaPool+create makes a
        // pool anew in each run.
        DWORD type = rsmsim::objectType(id);
        if (rsmsim::isNullId(id) || (type != NTMS_LOGICAL_MEDIA && type != NTMS_UNKNOWN && type != NTMS_MEDIA_POOL))
            return text;
        for (size_t i = 0; i < fresh.size(); ++i)
            if (fresh[i] == text) return "new#" + std::to_string(i);
        fresh.push_back(text);
        return "new#" + std::to_string(fresh.size() - 1);
    }
};

std::string describe(const rsmsim::Call& call, IdNames& names)
{
    char line[320];
    // The result is part of the line, so two calls with equal arguments but different outcomes
    // count as different. The strings returned by names live until the end of the statement, which
    // keeps their c_str pointers valid.
    std::snprintf(line, sizeof line, "%s object=%s second=%s type=%u size=%u capacity=%u options=%u text=%s -> %u",
                  rsmsim::opName(call.op), names(call.hasObject, call.object).c_str(),
                  names(call.hasSecond, call.second).c_str(), static_cast<unsigned>(call.type),
                  static_cast<unsigned>(call.size), static_cast<unsigned>(call.capacity),
                  static_cast<unsigned>(call.options), call.text.c_str(), static_cast<unsigned>(call.result));
    return line;
}

// The calls of one run; the session handle is left out, since the entry
// points that open a session of their own get a new one each time.
std::vector<std::string> loggedRun(bool (*run)(World&), World& w, bool& ok)
{
    // The log is emptied first so that it holds this run alone, and the id names start afresh, so
    // both sides count from new#0.
    rsmsim::clearCalls();
    ok = run(w);
    IdNames names;
    std::vector<std::string> lines;
    for (const rsmsim::Call& call : rsmsim::calls())
        lines.push_back(describe(call, names));
    return lines;
}

// State shared by all benchmarks: the world, the entry point it was built for and the outcome of
// its comparison, which is empty when both sides agree.
World world;
const Entry* arranged = nullptr;
std::string mismatch;

// Builds the entry point's world once for its benchmarks and compares the
// calls of both sides; on a difference both call lists are printed.
bool arrange(const Entry& entry)
{
    // The benchmark library may call a function several times to find its number of iterations,
    // and an entry point has four benchmarks. The world is built for the first call, and a failed
    // comparison is remembered, so the later ones are skipped with the same message.
    if (arranged == &entry) return mismatch.empty();
    arranged = &entry;
    mismatch.clear();
    rsmsim::reset();
    world = World{};
    entry.arrange(world);
    bool libraryOk = false, bareOk = false;
    // Both sides run on the same world, the library's first, so the bare run also shows that the
    // library's run left the world usable.
    std::vector<std::string> library = loggedRun(entry.library, world, libraryOk);
    std::vector<std::string> bare = loggedRun(entry.bare, world, bareOk);
    // The log is switched off before any timing, so that recording the calls is not measured.
    rsmsim::setCallLog(false);
    if (!libraryOk || !bareOk) mismatch = "a run failed";
    if (library != bare) mismatch = "the calls differ";
    if (!mismatch.empty()) {
        std::fprintf(stderr, "%s: %s\n  library:\n", entry.name, mismatch.c_str());
        for (const std::string& line : library)
            std::fprintf(stderr, "    %s\n", line.c_str());
        std::fprintf(stderr, "  bare:\n");
        for (const std::string& line : bare)
            std::fprintf(stderr, "    %s\n", line.c_str());
    }
    return mismatch.empty();
}

std::filesystem::path traceDirectory()
{
    // The process id in the name keeps two benchmark processes from writing to, or removing, each
    // other's trace files.
    static std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ravidevi-entry-bench-" + std::to_string(::getpid()));
    return dir;
}

// LibraryTraced runs the same function as Library, with the trace switched on around the loop.
enum class Side { Bare, Library, LibraryTraced };

// Times one side by itself. The comparison, the trace settings and the trace directory are all
// dealt with outside the loop and do not count.
void measure(benchmark::State& state, const Entry* entry, Side side)
{
    if (!arrange(*entry)) {
        state.SkipWithError(mismatch.c_str());
        return;
    }
    bool (*run)(World&) = side == Side::Bare ? entry->bare : entry->library;
    if (side == Side::LibraryTraced) {
        std::filesystem::create_directories(traceDirectory());
        rsmTraceSet((traceDirectory().string() + "/").c_str(), 1, 1);
    }
    for (auto _ : state) {
        if (!run(world)) {
            state.SkipWithError("a run failed");
            // A break and not a return: the code after the loop must still switch the trace off
            // and remove its directory, or the next benchmark would run traced.
            break;
        }
    }
    if (side == Side::LibraryTraced) {
        rsmTraceSet(nullptr, -1, -1);
        std::filesystem::remove_all(traceDirectory());
    }
}

// Both sides in one loop, in alternating batches, each batch timed by
// itself (the order of the two swapped from one iteration to the next):
// whatever the machine does meanwhile (other work, a processor's clock)
// falls on both sides alike, which runs of each side one after the other
// cannot promise on a shared machine.
void measurePaired(benchmark::State& state, const Entry* entry)
{
    if (!arrange(*entry)) {
        state.SkipWithError(mismatch.c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    // The clock is read twice for 64 runs, which makes its own cost small beside what is measured.
    constexpr int kBatch = 64;
    Clock::duration spent[2] = {};
    std::int64_t runs = 0;
    bool libraryFirst = false;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            // With libraryFirst false, turn 0 gives side 0 (bare) and turn 1 gives side 1
            // (library). With it true the order is reversed.
            int side = (turn == 0) == libraryFirst ? 1 : 0; // 0: bare, 1: library
            bool (*run)(World&) = side == 1 ? entry->library : entry->bare;
            Clock::time_point start = Clock::now();
            for (int i = 0; i < kBatch; ++i)
                if (!run(world)) {
                    state.SkipWithError("a run failed");
                    // Leaves before the counters are set, so a failed measurement yields no ratio.
                    return;
                }
            spent[side] += Clock::now() - start;
        }
        libraryFirst = !libraryFirst;
        // Counts the runs of one side: an iteration makes 64 on each, 128 together. The time that
        // the benchmark library reports per iteration therefore covers both batches, and the times
        // per run are in the counters.
        runs += kBatch;
    }
    auto perRun = [&](Clock::duration d) {
        return runs ? std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(runs) : 0.0;
    };
    state.counters["bare_ns"] = perRun(spent[0]);
    state.counters["library_ns"] = perRun(spent[1]);
    // The zero test avoids a division by zero when no bare time was taken. With 640000 ns bare and
    // 800000 ns library over 64 runs, the times are 10000 and 12500 and the ratio is 1.25.
    state.counters["ratio"] = spent[0].count() ? perRun(spent[1]) / perRun(spent[0]) : 0.0;
}

// Called once from main, before any world exists. The names set here are those that kApplication
// and kLibraryPool repeat in joined form.
void initializeLibrary()
{
    RsmSysInfo info{};
    info.version = RSM_SYSINFO_VERSION;
    std::strcpy(info.TopPoolName, "Pools");
    std::strcpy(info.ApplName, "Server");
    std::strcpy(info.InstanceName, "Main");
    info.FormatMsgFn = ejectMessage;
    RsmStatus initStatus;
    rsmTraceSet(nullptr, -1, -1);
    rsmSysInitialize(&info, &initStatus);
}

// The three sides of one entry point one after another, so that they read
// side by side.
void registerAll()
{
    // The loop must go by reference: the benchmarks keep the address of the entry and run long
    // after this function has returned.
    for (const Entry& entry : kEntries) {
        std::string name = entry.name;
        // RatioReporter::Finalize looks the results up by these suffixes, so a change here needs
        // the same change there.
        benchmark::RegisterBenchmark((name + "/bare").c_str(), measure, &entry, Side::Bare);
        benchmark::RegisterBenchmark((name + "/library").c_str(), measure, &entry, Side::Library);
        benchmark::RegisterBenchmark((name + "/library_traced").c_str(), measure, &entry, Side::LibraryTraced);
        benchmark::RegisterBenchmark((name + "/paired").c_str(), measurePaired, &entry);
    }
}

// The console report, and at its end each entry point's times (the median
// when the runs are repeated) with the library's ratio to the bare calls.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // With five repetitions the single runs are passed over and their median is taken.
            // Without repetitions there is no median, and the one run is taken itself.
            bool wanted = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions <= 1;
            if (!wanted || run.error_occurred) continue;
            // run_name does not carry the name of the aggregate, so a median is stored under the
            // same key as a single run would be.
            times_[run.run_name.str()] = run.GetAdjustedRealTime();
            // Just the paired benchmarks set this counter. When runs are repeated, the value is
            // the median of their ratios.
            if (auto ratio = run.counters.find("ratio"); ratio != run.counters.end())
                paired_[run.run_name.str()] = ratio->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-32s %10s %10s %6s %12s %8s %8s\n", "entry point", "bare ns", "library", "ratio", "traced",
                    "ratio", "paired");
        for (const Entry& entry : kEntries) {
            std::string name = entry.name;
            auto bare = times_.find(name + "/bare");
            auto library = times_.find(name + "/library");
            auto traced = times_.find(name + "/library_traced");
            // An entry point that was filtered out or failed on either side has no ratio and gets
            // no row.
            if (bare == times_.end() || library == times_.end()) continue;
            // A library time of 2500 ns against 2000 ns bare prints as 1.25. The traced ratio
            // further on is also taken against the bare time, not against the untraced library.
            std::printf("%-32s %10.0f %10.0f %6.2f", name.c_str(), bare->second, library->second,
                        library->second / bare->second);
            if (traced != times_.end()) std::printf(" %12.0f %8.1f", traced->second, traced->second / bare->second);
            if (auto paired = paired_.find(name + "/paired"); paired != paired_.end())
                std::printf(" %8.2f", paired->second);
            std::printf("\n");
        }
    }

  private:
    std::map<std::string, double> times_;
    std::map<std::string, double> paired_; // the paired runs' ratios
};

} // namespace

int main(int argc, char** argv)
{
    // Takes the benchmark library's own options out of argc and argv, so that whatever the next
    // line still finds is an unknown argument.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Has to come before the run, since the worlds and the measured functions call the library and
    // count on the names set there.
    initializeLibrary();
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

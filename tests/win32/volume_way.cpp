// One volume's way through the library, each entry point called as a host
// application calls it, through the import library: build the pools, open a
// session, allocate from scratch, record the label, mount, dismount, query,
// read the cartridge data, eject (through the wide operator request, and
// through the ANSI one when the wide one refuses), release, remove the pool
// and close the session.  Every return code and status record is checked.
#include "cases.h"
#include "harness.h"

#include <rsmsim/control.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

namespace {

// What the library handed to the host's message function.
struct MessageRequest {
    // Counts the callback's calls since the record was last cleared; the other fields describe the
    // latest call.
    int count = 0;
    int messageNumber = 0;
    std::string volser;
    DWORD slotNumber = 0;
    std::string libraryName;
    std::string text;
};
// Kept at namespace scope because the callback gets no context argument through which it could
// reach the test's own variables.
MessageRequest messageRequest;

// The calling convention is spelled out so that the pointer stored in FormatMsgFn stays cdecl
// whatever default the build sets.
int __cdecl formatMessage(char* buffer, int messageNumber, const char* volser, DWORD slotNumber,
                          const char* libraryName)
{
    // Writes up to 260 bytes including the NUL, so buffer must have room for that many.
    std::snprintf(buffer, 260, "Please remove volume %s from slot %lu of library %s", volser, slotNumber, libraryName);
    // The new record is built in full before it is assigned, so count + 1 still reads the old
    // count. The strings are copied, which keeps them readable after the library's buffers are
    // gone.
    messageRequest = {messageRequest.count + 1, messageNumber, volser, slotNumber, libraryName, buffer};
    return 0;
}

// The names chosen here reappear in later checks: ApplName and InstanceName as the session's
// application name "Server_Main", TopPoolName and InstanceName in the pool path "Pools\Main\LIB1".
RsmSysInfo configuration()
{
    RsmSysInfo info{};
    info.version = RSM_SYSINFO_VERSION;
    std::strcpy(info.TopPoolName, "Pools");
    std::strcpy(info.ApplName, "Server");
    std::strcpy(info.InstanceName, "Main");
    info.FormatMsgFn = formatMessage;
    return info;
}

// Reads a fixed-width field up to its NUL, or up to its full width if it has none.
std::string textOf(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// The record starts zeroed, so a field that peek does not write reads as zero and not as leftover
// stack bytes.
NTMS_OBJECTINFORMATIONA peeked(const NTMS_GUID& id)
{
    NTMS_OBJECTINFORMATIONA info{};
    rsmsim::peek(id, info);
    return info;
}

} // namespace

// The steps build on each other: the pool, the session, the ids in ext and the name VOL001 each
// come from an earlier step, so they cannot be reordered freely. The returned record carries what
// checkTraceFile needs to predict the trace. An early return leaves way.complete unset, and
// checkTraceFile then leaves out its list of steps.
WayRecord checkVolumeWay(const std::string& traceDir)
{
    WayRecord way;
    rsmsim::reset();
    rsmsim::DefaultWorld world = rsmsim::buildDefaultWorld();
    RsmStatus status;

    // Taken before the trace is switched on, so that no line of this trace can carry an earlier
    // date.
    GetLocalTime(&way.began);
    checkEqual(rsmTraceSet(traceDir.c_str(), 1, 1), 0, "rsmTraceSet switches the trace on into " + traceDir);
    RsmSysInfo info = configuration();
    status = sentinelStatus();
    // Comes after rsmTraceSet because checkTraceFile expects the initialization message as the
    // fourth line of the trace.
    checkEqual(rsmSysInitialize(&info, &status), 0, "rsmSysInitialize");
    checkStatus(status, "rsmInitialize", 0, 222, "rsmSysInitialize status");

    // Build the pools, in a session that finds no library pool yet.
    HANDLE session = nullptr;
    NTMS_GUID pool;
    std::memset(&pool, kSentinel, sizeof pool);
    status = sentinelStatus();
    // The call answers 147 for the missing pool and yet leaves its session open. That session is
    // the one in which the pools are built next, and it has to be closed separately afterwards.
    checkEqual(rsmLibInitialize(&session, &pool, "LIB1", &status), 147, "rsmLibInitialize before the pool exists");
    checkStatus(status, "CreateNtmsMediaPool", ERROR_OBJECT_NOT_FOUND, 22, "rsmLibInitialize status, no pool");
    checkEqual(rsmsim::sessionApplication(session), std::string("Server_Main"),
               "rsmLibInitialize leaves a session open under InstanceApplName");

    status = sentinelStatus();
    // The media type is given in lower case, while the import pool looked up below is named LTO.
    checkEqual(rsmBuildMediaPool(session, "LIB1", "lto", &status), 0, "rsmBuildMediaPool LIB1 for media type lto");
    checkStatus(status, "CreateNtmsMediaPool", 0, 11, "rsmBuildMediaPool status");
    auto libraryPool = rsmsim::findPool("Pools\\Main\\LIB1");
    check(libraryPool && rsmsim::findPool("Pools\\Main\\Import\\LTO"),
          "rsmBuildMediaPool creates Pools\\Main\\LIB1 and Pools\\Main\\Import\\LTO");
    // The later steps compare against this pool's id, so there is nothing to go on with if it was
    // not created.
    if (!libraryPool) return way;
    NTMS_OBJECTINFORMATIONA poolInfo = peeked(*libraryPool);
    checkEqual(textOf(poolInfo.szDescription, sizeof poolInfo.szDescription),
               std::string("Server created media pool for library LIB1"), "the library pool's description");
    check(poolInfo.Info.MediaPool.AllocationPolicy == NTMS_ALLOCATE_FROMSCRATCH &&
              poolInfo.Info.MediaPool.DeallocationPolicy == NTMS_DEALLOCATE_TOSCRATCH,
          "the library pool draws from and returns to scratch");
    checkEqual(rsmTerminate(session), 0, "rsmTerminate closes the building session");

    // Open the session of the way.
    session = nullptr;
    status = sentinelStatus();
    // The same call that answered 147 above; it succeeds now that the pool exists. It is expected
    // to fill both session and pool.
    checkEqual(rsmLibInitialize(&session, &pool, "LIB1", &status), 0, "rsmLibInitialize");
    checkStatus(status, "CreateNtmsMediaPool", 0, 22, "rsmLibInitialize status");
    check(rsmsim::sameId(pool, *libraryPool), "rsmLibInitialize hands back the library pool's id");
    way.session = session;

    // Allocate from scratch.
    RsmExt ext;
    // Fills the whole record before session and mediaPool are set, so that the check after the
    // allocation can tell that everything from driveId to the end was left unwritten.
    std::memset(&ext, kSentinel, sizeof ext);
    ext.session = session;
    ext.mediaPool = pool;
    // Kept in the record because the trace line of the allocation quotes the limit, and
    // checkTraceFile builds the expected text from it.
    way.tlim = 4000;
    status = sentinelStatus();
    checkEqual(rsmAllocateFromScratch(&ext, way.tlim, &status), 0, "rsmAllocateFromScratch");
    checkStatus(status, "AllocateNtmsMedia", 0, 1, "rsmAllocateFromScratch status");
    size_t cartridge = 0;
    // Any scratch cartridge may be picked, so the test finds out which one it was from PMID. The
    // index is used again below to work out the expected bar code, sequence number and home slot.
    while (cartridge < world.cartridges.size() && !rsmsim::sameId(world.cartridges[cartridge].physical, ext.PMID))
        ++cartridge;
    bool found = cartridge < world.cartridges.size();
    // found is tested first because cartridge equals the vector's size when nothing matched, and
    // must not be used as an index then.
    check(found && rsmsim::sameId(ext.partId, world.cartridges[cartridge].sides[0]) &&
              rsmsim::objectType(ext.LMID) == NTMS_LOGICAL_MEDIA,
          "rsmAllocateFromScratch fills LMID, PMID and partId of one scratch cartridge");
    check(sentinelBytes(&ext, offsetof(RsmExt, driveId), sizeof ext),
          "rsmAllocateFromScratch leaves driveId, driveName and volser alone");
    // Without a known cartridge there would be no expected values for the steps that follow.
    if (!found) return way;
    way.LMID = ext.LMID;

    // Record the label: an ANSI VOL1 label, from which RSM takes the name.
    std::vector<unsigned char> label(80, ' ');
    // Copies exactly 10 characters and no NUL: "VOL1", then the volume name "VOL001". The other 70
    // bytes stay blanks, which keeps the label at 80 bytes of text.
    std::memcpy(label.data(), "VOL1VOL001", 10);
    status = sentinelStatus();
    checkEqual(rsmUpdateRsmDB(session, &ext.LMID, &ext.partId, "VOL001", static_cast<DWORD>(label.size()), label.data(),
                              &status),
               0, "rsmUpdateRsmDB");
    checkStatusUntouched(status, "rsmUpdateRsmDB leaves the status record alone on success");
    auto omid = rsmsim::omidLabel(ext.LMID);
    check(omid && omid->labelType == NTMS_OMID_TYPE_RAW_LABEL && omid->bytes == label,
          "rsmUpdateRsmDB hands the 80 label bytes to RSM as a raw label");
    NTMS_OBJECTINFORMATIONA side = peeked(ext.partId);
    check(textOf(side.szName, sizeof side.szName) == "VOL001" &&
              textOf(side.szDescription, sizeof side.szDescription) == "VOL001",
          "rsmUpdateRsmDB names and describes the side VOL001");

    // Mount into any drive, then dismount.
    ext.driveId = rsmsim::kNullId;
    status = sentinelStatus();
    checkEqual(rsmMountMedia(&ext, NTMS_MOUNT_READ | NTMS_MOUNT_WRITE, 4000, &status), 0, "rsmMountMedia");
    checkStatus(status, "GetNtmsObjectInformation", 0, 40, "rsmMountMedia status");
    size_t drive = 0;
    // Finds the position of the drive reported in driveId, from which the expected name follows:
    // position 0 means \\.\Tape0. driveId and driveName are thereby checked against each other. If
    // no drive matches, the index is one past the last drive and the name comparison is made with
    // a drive that world does not have.
    while (drive < world.drives.size() && !rsmsim::sameId(world.drives[drive], ext.driveId))
        ++drive;
    size_t nameLength = strnlen(ext.driveName, sizeof ext.driveName);
    way.driveName = std::string(ext.driveName, nameLength);
    checkEqual(way.driveName, "\\\\.\\Tape" + std::to_string(drive),
               "rsmMountMedia names the drive that RSM mounted into in driveId and driveName");
    // Starts just behind the NUL. For \\.\Tape0, 9 characters long, in a field at offset 84, the
    // bytes from 94 to the end of the record must still be the sentinel.
    check(sentinelBytes(&ext, offsetof(RsmExt, driveName) + nameLength + 1, sizeof ext),
          "rsmMountMedia leaves the bytes behind driveName's NUL and volser alone");

    status = sentinelStatus();
    checkEqual(rsmDismount(session, &ext.LMID, &status), 0, "rsmDismount");
    checkStatus(status, "DismountNtmsMedia", 0, 18, "rsmDismount status");

    // Query by name (letters in another case) and read the cartridge data.
    DWORD isOnline = 7;
    status = sentinelStatus();
    checkEqual(rsmQueryMedia("vol001", session, &pool, &isOnline, &status), 0, "rsmQueryMedia vol001");
    // isOnline was preset to 7, so a 1 here can only have been written by the call.
    checkEqual(isOnline, DWORD{1}, "rsmQueryMedia: the cartridge is in an online library");
    checkStatus(status, "GetNtmsObjectInformation", 0, 25, "rsmQueryMedia status");

    char barCode[64];
    char sequence[32];
    std::memset(barCode, kSentinel, sizeof barCode);
    std::memset(sequence, kSentinel, sizeof sequence);
    // Preset to a length that cannot be right, so that the 6 expected below proves the call stored
    // it.
    DWORD barCodeLength = 99;
    status = sentinelStatus();
    checkEqual(rsmGetPData(session, &ext.PMID, barCode, &barCodeLength, sequence, &status), 0, "rsmGetPData");
    char expectedBarCode[16];
    char expectedSequence[16];
    // Bar codes and sequence numbers count from 1 while the index counts from 0: cartridge 0 is
    // expected to give "VRX001", 6 characters long, and "0001".
    std::snprintf(expectedBarCode, sizeof expectedBarCode, "VRX%03u", static_cast<unsigned>(cartridge + 1));
    std::snprintf(expectedSequence, sizeof expectedSequence, "%04u", static_cast<unsigned>(cartridge + 1));
    check(textOf(barCode, sizeof barCode) == expectedBarCode && barCodeLength == 6 &&
              textOf(sequence, sizeof sequence) == expectedSequence,
          "rsmGetPData reads bar code, its length and sequence number",
          textOf(barCode, sizeof barCode) + " " + std::to_string(barCodeLength) + " " +
              textOf(sequence, sizeof sequence));
    checkStatusUntouched(status, "rsmGetPData leaves the status record alone on success");

    // Eject: the operator request goes through the wide entry found at run
    // time, and through the ANSI entry when the wide one refuses.
    messageRequest = {};
    status = sentinelStatus();
    checkEqual(rsmEjectMedia("VOL001", session, &pool, &status), 0, "rsmEjectMedia");
    checkStatus(status, "GetNtmsObjectInformation", 0, 39, "rsmEjectMedia leaves the lookup's status");
    // The slot is looked up with the cartridge's own index, so slots and cartridges in world have
    // to stay in the same order.
    DWORD slotNumber = peeked(world.slots[cartridge]).Info.StorageSlot.Number;
    check(messageRequest.count == 1 && messageRequest.messageNumber == RSM_EJECT_MESSAGE &&
              messageRequest.volser == "VOL001" && messageRequest.slotNumber == slotNumber &&
              messageRequest.libraryName == "LIB1",
          "rsmEjectMedia asks FormatMsgFn once for message 28553 with the volume, its home slot and library");
    auto requests = rsmsim::operatorRequests();
    // The size is tested first, so the && chain does not touch requests[0] when no request
    // arrived.
    check(requests.size() == 1 && requests[0].wide && requests[0].type == NTMS_OPREQ_MESSAGE &&
              requests[0].text == messageRequest.text && rsmsim::isNullId(requests[0].arg1) &&
              rsmsim::isNullId(requests[0].arg2),
          "the operator request arrives through SubmitNtmsOperatorRequestW with the callback's text");
    check(rsmsim::calls(rsmsim::Op::SubmitNtmsOperatorRequestA).empty(),
          "an accepted wide request is not submitted again through the ANSI entry");
    NTMS_GUID asked = requests[0].id;
    // A timeout of 0 only polls, so the open request is reported at once instead of holding up the
    // test.
    check(WaitForNtmsOperatorRequest(session, &asked, 0) == ERROR_TIMEOUT,
          "WaitForNtmsOperatorRequest times out on a request still open");
    rsmsim::answerOperatorRequest(asked, true);
    // The answer has to be given before this call: with INFINITE, a wait on a request that is
    // still open would not return.
    check(WaitForNtmsOperatorRequest(session, &asked, INFINITE) == ERROR_SUCCESS,
          "WaitForNtmsOperatorRequest answers success once the operator satisfied the request");

    // Injected only after the accepted request has been checked, so that the two ejects take
    // different paths.
    rsmsim::injectFault(rsmsim::Op::SubmitNtmsOperatorRequestW, ERROR_REQUEST_REFUSED, 1);
    status = sentinelStatus();
    checkEqual(rsmEjectMedia("VOL001", session, &pool, &status), 0, "rsmEjectMedia, the wide entry refusing");
    // Both lists reach back to the reset at the start of the way, so they include the first eject.
    // Index 0 is the accepted wide request in each. Index 1 is the refused attempt in wideCalls
    // but the ANSI request in requests, because a refused submission leaves no request behind.
    requests = rsmsim::operatorRequests();
    auto wideCalls = rsmsim::calls(rsmsim::Op::SubmitNtmsOperatorRequestW);
    check(wideCalls.size() == 2 && wideCalls[1].result == ERROR_REQUEST_REFUSED && requests.size() == 2 &&
              !requests[1].wide && requests[1].type == NTMS_OPREQ_MESSAGE && requests[1].text == messageRequest.text,
          "a refused wide request goes to SubmitNtmsOperatorRequestA with the same text");

    // Release, remove the pool, close the session.
    status = sentinelStatus();
    checkEqual(rsmDelete("VOL001", session, &pool, &status), 0, "rsmDelete");
    // The earlier names matter because the final one is shorter: "DeallocateNtmsMedia" ends with
    // its NUL at byte 19, so bytes 20 to 23 must still show "tion" from
    // "GetNtmsObjectInformation".
    checkStatus(status, "DeallocateNtmsMedia", 0, 14, "rsmDelete status, behind the lookup's partition read",
                {"EnumerateNtmsObject", "GetNtmsObjectInformation"});
    // Looks at both ends of the release: the logical media id no longer names an object, and the
    // physical cartridge sits in the free pool of its media type.
    check(rsmsim::objectType(ext.LMID) == NTMS_UNKNOWN &&
              rsmsim::sameId(peeked(ext.PMID).Info.PhysicalMedia.MediaPool, rsmsim::freePool(world.mediaType)),
          "rsmDelete gives the volume back to the free pool");

    status = sentinelStatus();
    checkEqual(rsmDestroyMediaPool(session, "LIB1", &status), 0, "rsmDestroyMediaPool");
    checkStatus(status, "DeleteNtmsMediaPool", 0, 17, "rsmDestroyMediaPool status");
    check(!rsmsim::findPool("Pools\\Main\\LIB1") && rsmsim::findPool("Pools\\Main\\Import\\LTO"),
          "rsmDestroyMediaPool removes the library pool and keeps the import pools");

    // Closed while the trace is still on, because checkTraceFile looks for the line about closing
    // this session as its last step.
    checkEqual(rsmTerminate(session), 0, "rsmTerminate");
    check(rsmsim::openSessions().empty(), "no session is left open");

    // The last library call of the way, so that the trace ends with the disable message and the
    // terminate banner that checkTraceFile expects.
    checkEqual(rsmTraceSet(nullptr, -1, -1), 0, "rsmTraceSet switches the trace off");
    // Set only here, once every step has been made; single failed checks on the way do not prevent
    // it.
    way.complete = true;
    return way;
}

} // namespace host

// The arguments and results of each procedure, as client and service both
// see them.  Pointer arguments travel as optional values: absent for a null
// pointer, so that the service's operation sees the same null.
#pragma once

#include "protocol.h"

namespace rsmsim::wire {

using Id = std::optional<NTMS_GUID>;

// The client fills these structs by position, as in OpenIn{optionalText(application), options}, so
// the order of the members matters. Swapping two of the same type would still compile and exchange
// their values.
struct OpenIn {
    std::optional<std::string> application;
    DWORD options = 0;
    RSMSIM_WIRE_FIELDS(application, options)
};
struct OpenOut {
    HANDLE session = nullptr;
    // Meaningful with a valid session too: the client passes it to SetLastError in both cases.
    DWORD lastError = 0;
    RSMSIM_WIRE_FIELDS(session, lastError)
};

struct SessionIn {
    HANDLE session = nullptr;
    RSMSIM_WIRE_FIELDS(session)
};

struct ResultOut {
    DWORD result = 0;
    RSMSIM_WIRE_FIELDS(result)
};

struct IdOut {
    DWORD result = 0;
    // Read by the client only when result is 0. Mount answers with this struct as well, and the id
    // is then the drive's.
    NTMS_GUID id{};
    DWORD waited = 0; // the pause the operation waited out, for the client to take
    RSMSIM_WIRE_FIELDS(result, id, waited)
};

struct CreatePoolIn {
    HANDLE session = nullptr;
    std::optional<std::string> name;
    Id mediaType;
    DWORD action = 0;
    // The id is output only, so the request says whether the caller gave a pointer and not what it
    // points to.
    bool wantsId = false;
    RSMSIM_WIRE_FIELDS(session, name, mediaType, action, wantsId)
};

struct ObjectIn {
    HANDLE session = nullptr;
    Id object;
    RSMSIM_WIRE_FIELDS(session, object)
};

struct EnumerateIn {
    HANDLE session = nullptr;
    Id container;
    // Apart from listSize, because the caller may pass a count with a null list.
    bool hasList = false;
    std::optional<DWORD> listSize;
    DWORD type = 0;
    DWORD options = 0;
    RSMSIM_WIRE_FIELDS(session, container, hasList, listSize, type, options)
};
struct EnumerateOut {
    DWORD result = 0;
    // The count to store in the caller's listSize; when absent, the caller's value stays.
    std::optional<DWORD> listSize;
    // No longer than the listSize of the request, or the client drops the whole answer, result
    // included.
    std::vector<NTMS_GUID> list;
    RSMSIM_WIRE_FIELDS(result, listSize, list)
};

struct InformationIn {
    HANDLE session = nullptr;
    Id object;
    // Present whenever the caller gave a record, for reading as well as for setting.
    std::optional<std::string> record; // recordBytes
    RSMSIM_WIRE_FIELDS(session, object, record)
};
struct InformationOut {
    DWORD result = 0;
    // Must be exactly sizeof(NTMS_OBJECTINFORMATIONA) bytes on a successful read; the client
    // refuses any other size.
    std::string record; // the whole record when the read succeeded
    RSMSIM_WIRE_FIELDS(result, record)
};

struct AllocateIn {
    HANDLE session = nullptr;
    Id pool;
    Id partition;
    // True exactly when media below is present, as the client fills both from one pointer.
    bool wantsId = false;
    DWORD options = 0;
    DWORD timeout = 0;
    Id media; // what the logical media id holds on entry
    RSMSIM_WIRE_FIELDS(session, pool, partition, wantsId, options, timeout, media)
};

struct DeallocateIn {
    HANDLE session = nullptr;
    Id media;
    DWORD options = 0;
    RSMSIM_WIRE_FIELDS(session, media, options)
};

struct MoveIn {
    HANDLE session = nullptr;
    Id media;
    Id pool;
    RSMSIM_WIRE_FIELDS(session, media, pool)
};

struct MountIn {
    HANDLE session = nullptr;
    Id media;
    // The drive id on entry; the one to hand back comes in IdOut::id.
    Id drive;
    DWORD count = 0;
    DWORD options = 0;
    // Signed, unlike its neighbours, and of fixed width, because the caller's priority is an int.
    std::int32_t priority = 0;
    DWORD timeout = 0;
    RSMSIM_WIRE_FIELDS(session, media, drive, count, options, priority, timeout)
};

struct DismountIn {
    HANDLE session = nullptr;
    Id media;
    DWORD count = 0;
    DWORD options = 0;
    RSMSIM_WIRE_FIELDS(session, media, count, options)
};

struct OmidIn {
    HANDLE session = nullptr;
    Id media;
    DWORD labelType = 0;
    // Sent even without bytes: a null buffer with a count of 16 arrives as 16 and no bytes, so the
    // service can judge the pair as the caller gave it.
    DWORD numberOfBytes = 0;
    std::optional<std::string> bytes; // absent for a null buffer; else numberOfBytes bytes
    RSMSIM_WIRE_FIELDS(session, media, labelType, numberOfBytes, bytes)
};

struct RequestAIn {
    HANDLE session = nullptr;
    DWORD request = 0;
    std::optional<std::string> message;
    Id arg1;
    Id arg2;
    bool wantsId = false;
    RSMSIM_WIRE_FIELDS(session, request, message, arg1, arg2, wantsId)
};
struct RequestWIn {
    HANDLE session = nullptr;
    DWORD request = 0;
    // Units of a fixed 16 bits, since the width of wchar_t differs between platforms.
    std::optional<std::vector<std::uint16_t>> message; // without its terminating NUL
    Id arg1;
    Id arg2;
    bool wantsId = false;
    RSMSIM_WIRE_FIELDS(session, request, message, arg1, arg2, wantsId)
};

// ---- control calls ---------------------------------------------------------------

struct Nothing {
    // An empty list: the struct carries no fields.
    RSMSIM_WIRE_FIELDS()
};
struct TextIn {
    std::string text;
    RSMSIM_WIRE_FIELDS(text)
};
struct GuidIn {
    NTMS_GUID id{};
    RSMSIM_WIRE_FIELDS(id)
};
struct GuidOut {
    NTMS_GUID id{};
    RSMSIM_WIRE_FIELDS(id)
};
struct DwordOut {
    DWORD value = 0;
    RSMSIM_WIRE_FIELDS(value)
};
struct LoadOut {
    bool ok = false;
    // loadWorld copies this to its caller whether ok is true or false.
    std::string error;
    RSMSIM_WIRE_FIELDS(ok, error)
};
struct PeekOut {
    bool found = false;
    // Looked at only when found is true. It must then have the size of NTMS_OBJECTINFORMATIONA, or
    // peek ends in controlFailed.
    std::string record;
    RSMSIM_WIRE_FIELDS(found, record)
};
struct RequestsOut {
    std::vector<WireRequest> requests;
    RSMSIM_WIRE_FIELDS(requests)
};
struct SessionsOut {
    std::vector<HANDLE> sessions;
    RSMSIM_WIRE_FIELDS(sessions)
};
struct FaultIn {
    Op op{};
    DWORD result = 0;
    std::uint32_t nth = 0;
    // Optional, so a fault can be described without naming an object.
    Id object;
    RSMSIM_WIRE_FIELDS(op, result, nth, object)
};
struct FaultAtCallIn {
    DWORD result = 0;
    std::uint32_t nth = 0;
    RSMSIM_WIRE_FIELDS(result, nth)
};
struct EmptyListingIn {
    std::uint32_t nth = 0;
    Id container;
    RSMSIM_WIRE_FIELDS(nth, container)
};
struct WireFiredFault {
    FiredFault fault;
    // The list reaches into the wrapped FiredFault, which therefore needs no field list of its
    // own.
    RSMSIM_WIRE_FIELDS(fault.localAlloc, fault.op, fault.result, fault.calls)
};
struct WirePendingFault {
    PendingFault fault;
    // Of an object only the flag hasObject is listed, not an id.
    RSMSIM_WIRE_FIELDS(fault.anyOp, fault.op, fault.result, fault.nth, fault.seen, fault.emptyListing, fault.hasObject)
};
struct PendingOut {
    std::vector<WirePendingFault> pending;
    RSMSIM_WIRE_FIELDS(pending)
};
struct FiredOut {
    std::vector<WireFiredFault> fired;
    RSMSIM_WIRE_FIELDS(fired)
};
struct CallsOut {
    std::vector<WireCall> calls;
    RSMSIM_WIRE_FIELDS(calls)
};
struct FlagIn {
    bool on = false;
    RSMSIM_WIRE_FIELDS(on)
};
struct OmidOut {
    // Absent and empty are different answers: a label without content can still be present.
    std::optional<WireOmidLabel> label;
    RSMSIM_WIRE_FIELDS(label)
};
struct FindPoolOut {
    // Optional, so that no pool can be told from an all-zero id.
    Id pool;
    RSMSIM_WIRE_FIELDS(pool)
};
struct MediaTypeIn {
    std::string name;
    DWORD sides = 1;
    RSMSIM_WIRE_FIELDS(name, sides)
};
struct TwoIdsIn {
    // Plain ids, not Id: neither can be absent. Both have one type, so only their order tells them
    // apart.
    NTMS_GUID first{};
    NTMS_GUID second{};
    RSMSIM_WIRE_FIELDS(first, second)
};
struct IdDwordIn {
    NTMS_GUID id{};
    DWORD value = 0;
    RSMSIM_WIRE_FIELDS(id, value)
};
struct IdTextIn {
    NTMS_GUID id{};
    std::string text;
    RSMSIM_WIRE_FIELDS(id, text)
};
struct PoolIn {
    std::string path;
    DWORD poolType = 0;
    // The one part of this request that may be left out; path and poolType always travel.
    Id mediaType;
    RSMSIM_WIRE_FIELDS(path, poolType, mediaType)
};
struct AnswerIn {
    NTMS_GUID request{};
    bool satisfied = false;
    RSMSIM_WIRE_FIELDS(request, satisfied)
};
struct InjectIn {
    NTMS_GUID library{};
    std::string barCode;
    DWORD slot = 0;
    RSMSIM_WIRE_FIELDS(library, barCode, slot)
};
struct LoadDriveIn {
    // Drive first, then side: the compiler would not notice the two exchanged.
    NTMS_GUID drive{};
    NTMS_GUID side{};
    DWORD state = 0;
    RSMSIM_WIRE_FIELDS(drive, side, state)
};

} // namespace rsmsim::wire

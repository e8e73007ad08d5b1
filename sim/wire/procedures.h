// The arguments and results of the RSM operations and of the control calls
// that the procedure table leaves to hand, as client and service both see
// them.  Pointer arguments travel as optional values: absent for a null
// pointer, so that the service's operation sees the same null.
#pragma once

#include "wire/protocol.h"

namespace rsmsim::wire {

using Id = std::optional<NTMS_GUID>;

struct OpenIn {
    std::optional<std::string> application;
    DWORD options = 0;
    RSMSIM_WIRE_FIELDS(application, options)
};
struct OpenOut {
    HANDLE session = nullptr;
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
    NTMS_GUID id{};
    DWORD waited = 0; // the pause the operation waited out, for the client to take
    RSMSIM_WIRE_FIELDS(result, id, waited)
};

struct CreatePoolIn {
    HANDLE session = nullptr;
    std::optional<std::string> name;
    Id mediaType;
    DWORD action = 0;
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
    bool hasList = false;
    std::optional<DWORD> listSize;
    DWORD type = 0;
    DWORD options = 0;
    RSMSIM_WIRE_FIELDS(session, container, hasList, listSize, type, options)
};
struct EnumerateOut {
    DWORD result = 0;
    std::optional<DWORD> listSize;
    std::vector<NTMS_GUID> list;
    RSMSIM_WIRE_FIELDS(result, listSize, list)
};

struct InformationIn {
    HANDLE session = nullptr;
    Id object;
    std::optional<std::string> record; // recordBytes
    RSMSIM_WIRE_FIELDS(session, object, record)
};
struct InformationOut {
    DWORD result = 0;
    std::string record; // the whole record when the read succeeded
    RSMSIM_WIRE_FIELDS(result, record)
};

struct AllocateIn {
    HANDLE session = nullptr;
    Id pool;
    Id partition;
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
    Id drive;
    DWORD count = 0;
    DWORD options = 0;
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
    std::optional<std::vector<std::uint16_t>> message; // without its terminating NUL
    Id arg1;
    Id arg2;
    bool wantsId = false;
    RSMSIM_WIRE_FIELDS(session, request, message, arg1, arg2, wantsId)
};

// ---- control calls ---------------------------------------------------------------
// Most control calls travel as their parameters and result (carried.h);
// these are the records of those that do not.

struct Nothing {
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
struct ServiceStatusOut {
    std::uint32_t pid = 0;
    std::string world;
    std::string socket;
    std::uint16_t tcpPort = 0; // 0: not on TCP
    std::uint64_t uptimeSeconds = 0;
    std::uint32_t connections = 0; // past their handshake
    std::uint32_t sessions = 0;
    std::int32_t idleSecondsLeft = -1; // -1: it does not end for idleness
    RSMSIM_WIRE_FIELDS(pid, world, socket, tcpPort, uptimeSeconds, connections, sessions, idleSecondsLeft)
};
struct TcpOut {
    bool ok = false;
    std::uint16_t port = 0;
    std::string error;
    RSMSIM_WIRE_FIELDS(ok, port, error)
};
struct LoadOut {
    bool ok = false;
    std::string error;
    RSMSIM_WIRE_FIELDS(ok, error)
};
struct PeekOut {
    bool found = false;
    std::string record;
    RSMSIM_WIRE_FIELDS(found, record)
};
struct WireFiredFault {
    FiredFault fault;
    RSMSIM_WIRE_FIELDS(fault.localAlloc, fault.op, fault.result, fault.calls)
};
struct WirePendingFault {
    PendingFault fault;
    RSMSIM_WIRE_FIELDS(fault.anyOp, fault.op, fault.result, fault.nth, fault.seen, fault.emptyListing, fault.hasObject)
};

} // namespace rsmsim::wire

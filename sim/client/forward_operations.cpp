// The RSM operations of a process whose world lives in a service: each
// hands its arguments over and copies the results back into the caller's
// memory, never more than the caller said it has room for.
#include "client/client.h"

#include <rsmsim/platform.h>

namespace rsmsim::client {

using namespace wire;

namespace {

// The id is copied by value, so a request never holds an address of the caller's memory, and
// std::nullopt keeps null apart from an all-zero id.
Id optionalId(const NTMS_GUID* id) { return id ? Id(*id) : std::nullopt; }
std::optional<std::string> optionalText(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// For operations that answer with a code alone. An empty optional from call means that no answer
// was had, and the caller then gets kServiceUnavailable in place of the operation's own code.
template <class In> DWORD result(Proc proc, const In& in)
{
    std::optional<ResultOut> out = call<ResultOut>(proc, in);
    return out ? out->result : kServiceUnavailable;
}

// An operation that hands back one id when it succeeds.
template <class In> DWORD resultWithId(Proc proc, const In& in, NTMS_GUID* id)
{
    std::optional<IdOut> out = call<IdOut>(proc, in);
    if (!out) return kServiceUnavailable;
    // The caller's id is written only on result 0, so after a failure it still holds what it held
    // on entry. AllocateNtmsMedia relies on this order and clears the id itself afterwards.
    if (out->result == 0 && id) *id = out->id;
    // The pause does not depend on the result: a failed operation with waited at 500 still sleeps
    // Sleep(500) before its code is returned.
    if (out->waited) Sleep(out->waited); // the service's model waited out a time-out for us
    return out->result;
}

} // namespace

// The first argument has no name and is not sent, so it has no influence on which service opens
// the session.
HANDLE OpenNtmsSessionA(LPCSTR, LPCSTR application, DWORD options)
{
    std::optional<OpenOut> out = call<OpenOut>(Proc::OpenSession, OpenIn{optionalText(application), options});
    if (!out) {
        SetLastError(kServiceUnavailable);
        return INVALID_HANDLE_VALUE;
    }
    // The last error belongs to a thread, so what the service sets in its own process would not be
    // seen here. It travels in the answer and is set on success as well as on failure.
    SetLastError(out->lastError);
    return out->session;
}

DWORD CloseNtmsSession(HANDLE session) { return result(Proc::CloseSession, SessionIn{session}); }

DWORD CreateNtmsMediaPoolA(HANDLE session, LPCSTR poolName, LPNTMS_GUID mediaType, DWORD action, LPNTMS_GUID poolId)
{
    // What poolId points to on entry is not sent, only whether it is null; the new id is written
    // back by resultWithId.
    return resultWithId(Proc::CreatePool,
                        CreatePoolIn{session, optionalText(poolName), optionalId(mediaType), action, poolId != nullptr},
                        poolId);
}

DWORD DeleteNtmsMediaPool(HANDLE session, LPNTMS_GUID poolId)
{
    return result(Proc::DeletePool, ObjectIn{session, optionalId(poolId)});
}

DWORD EnumerateNtmsObject(HANDLE session, const NTMS_GUID* containerId, LPNTMS_GUID list, LPDWORD listSize, DWORD type,
                          DWORD options)
{
    // The list is output only, so its contents stay here and hasList tells the service whether
    // there is one. The count is input too, and its value on entry goes along.
    EnumerateIn in{session,
                   optionalId(containerId),
                   list != nullptr,
                   listSize ? std::optional<DWORD>(*listSize) : std::nullopt,
                   type,
                   options};
    std::optional<EnumerateOut> out = call<EnumerateOut>(Proc::Enumerate, in);
    if (!out) return kServiceUnavailable;
    // The room is taken before *listSize is overwritten below; a null listSize counts as no room
    // at all.
    DWORD room = listSize ? *listSize : 0;
    // This must come before the copy, since the length of the list comes from the service. With
    // *listSize at 4 and 5 ids in the answer, nothing is written and the call fails; an empty list
    // passes even when list is null.
    if (out->list.size() > room || (!out->list.empty() && !list)) return kServiceUnavailable;
    if (!out->list.empty()) std::memcpy(list, out->list.data(), out->list.size() * sizeof(NTMS_GUID));
    // The count is handed back whatever the result, so a caller whose call failed can still learn
    // it. An answer without a count leaves the caller's value alone.
    if (listSize && out->listSize) *listSize = *out->listSize;
    return out->result;
}

DWORD GetNtmsObjectInformationA(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONA info)
{
    // The record goes out as the caller filled it, so the service sees what its fields hold on
    // entry.
    InformationIn in{session, optionalId(objectId),
                     info ? std::optional<std::string>(recordBytes(*info)) : std::nullopt};
    std::optional<InformationOut> out = call<InformationOut>(Proc::GetInformation, in);
    if (!out) return kServiceUnavailable;
    if (out->result == 0 && info) {
        // The sizes must match exactly, because the memcpy below takes sizeof *info bytes from the
        // answer. On a mismatch or a nonzero result the caller's record stays as it was.
        if (out->record.size() != sizeof *info) return kServiceUnavailable;
        std::memcpy(info, out->record.data(), sizeof *info);
    }
    return out->result;
}

DWORD SetNtmsObjectInformationA(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONA info)
{
    InformationIn in{session, optionalId(objectId),
                     info ? std::optional<std::string>(recordBytes(*info)) : std::nullopt};
    // The answer has the same type as for reading, but its record is ignored here: the caller's
    // info is not changed.
    std::optional<InformationOut> out = call<InformationOut>(Proc::SetInformation, in);
    return out ? out->result : kServiceUnavailable;
}

DWORD AllocateNtmsMedia(HANDLE session, LPNTMS_GUID mediaPool, LPNTMS_GUID partition, LPNTMS_GUID mediaId,
                        DWORD options, DWORD timeout)
{
    // mediaId goes over twice, as the wantsId flag and as the value it holds on entry. That value
    // is copied into the request before resultWithId can overwrite it.
    DWORD result = resultWithId(Proc::Allocate,
                                AllocateIn{session, optionalId(mediaPool), optionalId(partition), mediaId != nullptr,
                                           options, timeout, optionalId(mediaId)},
                                mediaId);
    // Also where the service could not be reached: nothing was allocated.
    if (result != 0 && mediaId) *mediaId = NTMS_GUID{};
    return result;
}

DWORD DeallocateNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, DWORD options)
{
    return result(Proc::Deallocate, DeallocateIn{session, optionalId(mediaId), options});
}

DWORD MoveToNtmsMediaPool(HANDLE session, LPNTMS_GUID mediaId, LPNTMS_GUID poolId)
{
    return result(Proc::Move, MoveIn{session, optionalId(mediaId), optionalId(poolId)});
}

DWORD MountNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, LPNTMS_GUID driveId, DWORD count, DWORD options, int priority,
                     DWORD timeout)
{
    // driveId is both input and output: its value on entry travels in the request, and on success
    // the id in the answer replaces it. One id is read from each pointer whatever count says.
    MountIn in{session, optionalId(mediaId), optionalId(driveId), count, options, priority, timeout};
    std::optional<IdOut> out = call<IdOut>(Proc::Mount, in);
    if (!out) return kServiceUnavailable;
    if (out->result == 0 && driveId) *driveId = out->id;
    if (out->waited) Sleep(out->waited);
    return out->result;
}

DWORD DismountNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, DWORD count, DWORD options)
{
    return result(Proc::Dismount, DismountIn{session, optionalId(mediaId), count, options});
}

DWORD UpdateNtmsOmidInfo(HANDLE session, LPNTMS_GUID mediaId, DWORD labelType, DWORD numberOfBytes, LPVOID buffer)
{
    // A label no message can carry is no label RSM would take.
    if (buffer && numberOfBytes > kMaxMessage / 2) return ERROR_INVALID_PARAMETER;
    // A null buffer leaves bytes absent while numberOfBytes still travels as given; a buffer with
    // a count of 0 gives a present, empty string.
    std::optional<std::string> bytes;
    if (buffer) bytes = std::string(static_cast<const char*>(buffer), numberOfBytes);
    return result(Proc::UpdateOmid, OmidIn{session, optionalId(mediaId), labelType, numberOfBytes, bytes});
}

DWORD SubmitNtmsOperatorRequestA(HANDLE session, DWORD request, LPCSTR message, LPNTMS_GUID arg1Id, LPNTMS_GUID arg2Id,
                                 LPNTMS_GUID requestId)
{
    RequestAIn in{
        session, request, optionalText(message), optionalId(arg1Id), optionalId(arg2Id), requestId != nullptr};
    return resultWithId(Proc::SubmitRequestA, in, requestId);
}

DWORD SubmitNtmsOperatorRequestW(HANDLE session, DWORD request, LPCWSTR message, LPNTMS_GUID arg1Id, LPNTMS_GUID arg2Id,
                                 LPNTMS_GUID requestId)
{
    // Null stays absent, while an empty message becomes a present vector with no units. The loop
    // stops at the NUL, which is not sent.
    std::optional<std::vector<std::uint16_t>> text;
    if (message) {
        text.emplace();
        for (const WCHAR* c = message; *c; ++c)
            text->push_back(*c);
    }
    RequestWIn in{session, request, text, optionalId(arg1Id), optionalId(arg2Id), requestId != nullptr};
    return resultWithId(Proc::SubmitRequestW, in, requestId);
}

} // namespace rsmsim::client

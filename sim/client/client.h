// Internal to the stand-in: the client side of a world that lives in a
// service.  The operations and the control calls ask remote() first and,
// when it says so, hand their arguments to the forwarding function of the
// same name here (sim/src/forward.h).
#pragma once

#include "procedures.h"

#include <rsmsim/client.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace rsmsim::client {

// Whether this process's world lives in a service.  Decided at the first
// call from RSMSIM_WORLD unless useWorld or useLocalWorld came first.
bool remote();

// One request and its answer over the process's connection, which is made
// (and the service started) when there is none.  Nothing, with error set,
// when the service cannot be reached or went away; the connection is then
// dropped, and the next request makes a new one.
std::optional<std::string> exchange(const std::string& request, std::string& error);

// Why the last request of this thread got no answer.
std::string& lastError();

// A control call that cannot be answered: the service is unreachable, or
// it refused the arguments (std::invalid_argument, as the local call does).
[[noreturn]] void controlFailed(const std::string& what);

// Sends a procedure with its arguments and reads its results.  Nothing when
// no answer came or the answer was malformed.  A refusal throws
// std::invalid_argument with the service's text.
template <class Out, class In> std::optional<Out> call(wire::Proc proc, const In& in)
{
    wire::Writer request;
    request(proc, in);
    std::string& error = lastError();
    std::optional<std::string> answer = exchange(request.bytes(), error);
    if (!answer) return std::nullopt;
    wire::Reader reader(*answer);
    wire::Status status{};
    if (!reader(status)) return std::nullopt;
    if (status == wire::Status::Refused) {
        std::string text;
        reader(text);
        throw std::invalid_argument(text);
    }
    Out out{};
    if (status == wire::Status::Error) {
        reader(error);
        return std::nullopt;
    }
    if (status != wire::Status::Ok || !reader(out) || !reader.finished()) {
        error = "the service's answer is malformed";
        return std::nullopt;
    }
    error.clear();
    return out;
}

// A control call's results, or the reason it failed, thrown.
template <class Out, class In> Out control(wire::Proc proc, const In& in)
{
    std::optional<Out> out = call<Out>(proc, in);
    if (!out) controlFailed(lastError().empty() ? "the world's service gave no answer" : lastError());
    return *out;
}

// The forwarding functions, one per operation and control call.
HANDLE OpenNtmsSessionA(LPCSTR server, LPCSTR application, DWORD options);
DWORD CloseNtmsSession(HANDLE session);
DWORD CreateNtmsMediaPoolA(HANDLE session, LPCSTR poolName, LPNTMS_GUID mediaType, DWORD action, LPNTMS_GUID poolId);
DWORD DeleteNtmsMediaPool(HANDLE session, LPNTMS_GUID poolId);
DWORD EnumerateNtmsObject(HANDLE session, const NTMS_GUID* containerId, LPNTMS_GUID list, LPDWORD listSize, DWORD type,
                          DWORD options);
DWORD GetNtmsObjectInformationA(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONA info);
DWORD SetNtmsObjectInformationA(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONA info);
DWORD AllocateNtmsMedia(HANDLE session, LPNTMS_GUID mediaPool, LPNTMS_GUID partition, LPNTMS_GUID mediaId,
                        DWORD options, DWORD timeout);
DWORD DeallocateNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, DWORD options);
DWORD MoveToNtmsMediaPool(HANDLE session, LPNTMS_GUID mediaId, LPNTMS_GUID poolId);
DWORD MountNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, LPNTMS_GUID driveId, DWORD count, DWORD options, int priority,
                     DWORD timeout);
DWORD DismountNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, DWORD count, DWORD options);
DWORD UpdateNtmsOmidInfo(HANDLE session, LPNTMS_GUID mediaId, DWORD labelType, DWORD numberOfBytes, LPVOID buffer);
DWORD SubmitNtmsOperatorRequestA(HANDLE session, DWORD request, LPCSTR message, LPNTMS_GUID arg1Id, LPNTMS_GUID arg2Id,
                                 LPNTMS_GUID requestId);
DWORD SubmitNtmsOperatorRequestW(HANDLE session, DWORD request, LPCWSTR message, LPNTMS_GUID arg1Id, LPNTMS_GUID arg2Id,
                                 LPNTMS_GUID requestId);

void reset();
std::string saveWorld();
bool loadWorld(const std::string& json, std::string& error);
bool peek(const NTMS_GUID& id, NTMS_OBJECTINFORMATIONA& out);
DWORD objectType(const NTMS_GUID& id);
std::vector<OperatorRequest> operatorRequests();
std::vector<HANDLE> openSessions();
std::string sessionApplication(HANDLE session);
void injectFault(Op op, DWORD result, unsigned nth, const NTMS_GUID* object);
void clearFaults();
void injectFaultAtCall(DWORD result, unsigned nth);
void injectEmptyListing(unsigned nth, const NTMS_GUID* container);
std::vector<FiredFault> firedFaults();
std::vector<PendingFault> pendingFaults();
void setPoolType(const NTMS_GUID& pool, DWORD poolType);
void setDriveState(const NTMS_GUID& drive, DWORD state);
void setFullWidthTexts(bool on);
std::vector<Call> calls();
void clearCalls();
void setCallLog(bool enabled);
std::optional<OmidLabel> omidLabel(const NTMS_GUID& logicalMedia);
std::optional<NTMS_GUID> findPool(const std::string& path);
std::string poolPath(const NTMS_GUID& pool);
NTMS_GUID addMediaType(const std::string& name, DWORD sides);
NTMS_GUID addLibrary(const LibrarySpec& spec);
void addLibraryMediaType(const NTMS_GUID& library, const NTMS_GUID& mediaType);
void setLibraryState(const NTMS_GUID& library, DWORD operationalState);
NTMS_GUID addDrive(const NTMS_GUID& library, const std::string& deviceName);
NTMS_GUID addSlot(const NTMS_GUID& library, DWORD number);
NTMS_GUID addPool(const std::string& path, DWORD poolType, const NTMS_GUID* mediaType);
NTMS_GUID freePool(const NTMS_GUID& mediaType);
NTMS_GUID importPool(const NTMS_GUID& mediaType);
Cartridge addCartridge(const CartridgeSpec& spec);
void loadDrive(const NTMS_GUID& drive, const NTMS_GUID& side, DWORD state);
DefaultWorld buildDefaultWorld();
void answerOperatorRequest(const NTMS_GUID& request, bool satisfied);
void removeCartridge(const NTMS_GUID& physical);
NTMS_GUID injectCartridge(const NTMS_GUID& library, const std::string& barCode, DWORD slotNumber);

} // namespace rsmsim::client

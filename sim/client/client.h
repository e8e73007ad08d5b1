// Internal to the stand-in: the client side of a world that lives in a
// service.  The operations and the control calls ask remote() first and,
// when it says so, hand their arguments to the forwarding function of the
// same name here (api/forward.h).
#pragma once

#include "wire/carried.h"

#include <rsmsim/client.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace rsmsim::client {

// Whether this process's world lives in a service.  Decided at the first
// call from RSMSIM_WORLD unless useWorld or useLocalWorld came first.
bool remote();

// One request and its answer over the process's connection, which is made
// (and the service started) when there is none.  encode writes the request
// (again for each connection it is sent on); allowanceMs is the wait the
// operation itself may take.  A connection that breaks is made anew and
// the request sent again under its id; nothing, with error set, when the
// service cannot be reached, does not come back or stops answering.
std::optional<std::string> exchange(const std::function<std::string()>& encode, unsigned allowanceMs,
                                    std::string& error);

// The handle that the service knows a session of this process by, for the
// handle its caller holds (only while exchange encodes a request).
HANDLE serviceSession(HANDLE caller);
// Keeps a session the service opened, to open it again on a new
// connection; the handle the caller gets.
HANDLE keepSession(HANDLE service, const std::optional<std::string>& application, DWORD options);
void forgetSession(HANDLE caller);
// Whether the caller holds a session of this process that is open.
bool holdsSession(HANDLE caller);
void forgetSessions();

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
    auto encode = [&] {
        wire::Writer request;
        if constexpr (requires { in.session; }) {
            In sent = in;
            sent.session = serviceSession(in.session);
            request(proc, sent);
        } else {
            request(proc, in);
        }
        return request.bytes();
    };
    unsigned allowance = 0;
    if constexpr (requires { in.timeout; }) allowance = static_cast<unsigned>(in.timeout);
    std::string& error = lastError();
    std::optional<std::string> answer = exchange(encode, allowance, error);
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

// The control calls: one stub per row of the procedure table, named as the
// control call it forwards; those the table leaves to hand are below.
template <wire::Proc P, class Signature> struct ControlStub;
template <wire::Proc P, class R, class... A> struct ControlStub<P, R(A...)> {
    R operator()(A... arguments) const
    {
        wire::CarriedArguments<A...> in{wire::Carried<std::decay_t<A>>::put(arguments)...};
        auto out = control<typename wire::CarriedResult<R>::Wire>(P, in);
        if constexpr (!std::is_void_v<R>) return std::move(wire::Carried<R>::take(out));
    }
};

#define RSMSIM_NO_STUB(...)
#define RSMSIM_CONTROL_STUB(procedure, number, function, ...)                                                          \
    inline constexpr ControlStub<wire::Proc::procedure, __VA_ARGS__> function{};
RSMSIM_PROCEDURES(RSMSIM_NO_STUB, RSMSIM_CONTROL_STUB, RSMSIM_NO_STUB)
#undef RSMSIM_CONTROL_STUB
#undef RSMSIM_NO_STUB

bool loadWorld(const std::string& json, std::string& error);
bool peek(const NTMS_GUID& id, NTMS_OBJECTINFORMATIONA& out);

} // namespace rsmsim::client

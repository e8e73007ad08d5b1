// The call log: every RSM operation call, faulted ones included, in order.
#include "rehearsal/rehearsal.h"

namespace rsmsim::detail {

namespace {

// Firing faults record the size of this vector as their position among the calls, so emptying it
// restarts that count at 0.
std::vector<Call> log;
bool logging = true;

} // namespace

void logCall(const Call& call)
{
    // A call dropped here does not raise loggedCalls() either, so faults that fire while logging
    // is off share one position.
    if (logging) log.push_back(call);
}

size_t loggedCalls() { return log.size(); }

void resetCalls()
{
    // Unlike clearCallLog, this also turns logging back on, so a keepCallLog(false) does not
    // outlast a reset.
    log.clear();
    logging = true;
}

// The id is copied, so the record does not depend on the caller's pointer later; hasObject tells a
// null argument from an id of zeros. The result is the caller's to set before finish.
Call startCall(Op op, HANDLE session, const NTMS_GUID* object)
{
    Call call;
    call.op = op;
    call.session = session;
    if (object) {
        call.hasObject = true;
        call.object = *object;
    }
    return call;
}

const std::vector<Call>& callLog() { return log; }

void clearCallLog() { log.clear(); }

void keepCallLog(bool on) { logging = on; }

// The result comes back even when logging is off.
DWORD finish(const Call& call)
{
    logCall(call);
    return call.result;
}

} // namespace rsmsim::detail

namespace rsmsim {

const char* opName(Op op)
{
    switch (op) {
    case Op::OpenNtmsSession:
        return "OpenNtmsSession";
    case Op::CloseNtmsSession:
        return "CloseNtmsSession";
    case Op::CreateNtmsMediaPool:
        return "CreateNtmsMediaPool";
    case Op::DeleteNtmsMediaPool:
        return "DeleteNtmsMediaPool";
    case Op::EnumerateNtmsObject:
        return "EnumerateNtmsObject";
    case Op::GetNtmsObjectInformation:
        return "GetNtmsObjectInformation";
    case Op::SetNtmsObjectInformation:
        return "SetNtmsObjectInformation";
    case Op::AllocateNtmsMedia:
        return "AllocateNtmsMedia";
    case Op::DeallocateNtmsMedia:
        return "DeallocateNtmsMedia";
    case Op::MoveToNtmsMediaPool:
        return "MoveToNtmsMediaPool";
    case Op::MountNtmsMedia:
        return "MountNtmsMedia";
    case Op::DismountNtmsMedia:
        return "DismountNtmsMedia";
    case Op::UpdateNtmsOmidInfo:
        return "UpdateNtmsOmidInfo";
    case Op::SubmitNtmsOperatorRequestA:
        return "SubmitNtmsOperatorRequestA";
    case Op::SubmitNtmsOperatorRequestW:
        return "SubmitNtmsOperatorRequestW";
    }
    return "?";
}

} // namespace rsmsim

// Operator requests, submitted in ANSI or wide form, kept in the order of
// submission.
#include "api/serve.h"

#include <algorithm>
#include <initializer_list>

using namespace rsmsim;
using namespace rsmsim::detail;

namespace rsmsim::detail {

NTMS_GUID submitOperatorRequest(DWORD type, const std::string& text, const NTMS_GUID* arg1, const NTMS_GUID* arg2,
                                bool wide)
{
    OperatorRequestState kept;
    kept.id = newId(NTMS_OPREQUEST);
    kept.type = type;
    kept.text = text;
    if (arg1) kept.arg1 = *arg1;
    if (arg2) kept.arg2 = *arg2;
    kept.wide = wide;
    world().operatorRequests.push_back(kept);
    touch(kept.id);
    return kept.id;
}

} // namespace rsmsim::detail

namespace {

// Characters below 256 stand for themselves; others cannot be shown as
// one byte.
std::string narrowed(LPCWSTR message)
{
    std::string text;
    for (; *message; ++message)
        text.push_back(*message < 256 ? static_cast<char>(*message) : '?');
    return text;
}

bool isOneOf(const NTMS_GUID* id, std::initializer_list<DWORD> types)
{
    if (!id) return false;
    DWORD type = typeOf(*id);
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The objects that a request names: a pool and optionally a library (new
// media), a library or slot (cleaner), a device (service), a medium and its
// target library (move).  A message names none.
DWORD checkArguments(DWORD request, const NTMS_GUID* arg1, const NTMS_GUID* arg2)
{
    bool optionalLibrary = !arg2 || isNull(*arg2) || isOneOf(arg2, {NTMS_LIBRARY});
    bool found = true;
    switch (request) {
    case NTMS_OPREQ_NEWMEDIA:
        found = isOneOf(arg1, {NTMS_MEDIA_POOL}) && optionalLibrary;
        break;
    case NTMS_OPREQ_CLEANER:
        found = isOneOf(arg1, {NTMS_LIBRARY, NTMS_STORAGESLOT});
        break;
    case NTMS_OPREQ_DEVICESERVICE:
        found = isOneOf(arg1, {NTMS_IEDOOR, NTMS_LIBRARY, NTMS_PHYSICAL_MEDIA, NTMS_DRIVE});
        break;
    case NTMS_OPREQ_MOVEMEDIA:
        found = isOneOf(arg1, {NTMS_PHYSICAL_MEDIA}) && isOneOf(arg2, {NTMS_LIBRARY});
        break;
    default:
        break;
    }
    return found ? 0 : ERROR_OBJECT_NOT_FOUND;
}

DWORD submit(const Call& call, DWORD request, bool hasMessage, LPNTMS_GUID arg1, LPNTMS_GUID arg2,
             LPNTMS_GUID requestId, bool wide)
{
    if (request < NTMS_OPREQ_NEWMEDIA || request > NTMS_OPREQ_MESSAGE) return ERROR_INVALID_PARAMETER;
    if (request == NTMS_OPREQ_MESSAGE && !hasMessage) return ERROR_INVALID_PARAMETER;
    if (DWORD error = checkArguments(request, arg1, arg2)) return error;
    NTMS_GUID id = submitOperatorRequest(request, call.text, arg1, arg2, wide);
    if (requestId) *requestId = id;
    return 0;
}

void recordRequest(Call& call, DWORD request, LPNTMS_GUID arg2)
{
    call.options = request;
    if (arg2) {
        call.hasSecond = true;
        call.second = *arg2;
    }
}

} // namespace

extern "C" {

DWORD WINAPI SubmitNtmsOperatorRequestA(HANDLE session, DWORD request, LPCSTR message, LPNTMS_GUID arg1Id,
                                        LPNTMS_GUID arg2Id, LPNTMS_GUID requestId)
{
    return serve(
        {Op::SubmitNtmsOperatorRequestA, session, arg1Id},
        [&] { return client::SubmitNtmsOperatorRequestA(session, request, message, arg1Id, arg2Id, requestId); },
        [&](Call& call) {
            recordRequest(call, request, arg2Id);
            if (message) call.text = message;
        },
        [&](Call& call) { return submit(call, request, message != nullptr, arg1Id, arg2Id, requestId, false); });
}

DWORD WINAPI SubmitNtmsOperatorRequestW(HANDLE session, DWORD request, LPCWSTR message, LPNTMS_GUID arg1Id,
                                        LPNTMS_GUID arg2Id, LPNTMS_GUID requestId)
{
    return serve(
        {Op::SubmitNtmsOperatorRequestW, session, arg1Id},
        [&] { return client::SubmitNtmsOperatorRequestW(session, request, message, arg1Id, arg2Id, requestId); },
        [&](Call& call) {
            recordRequest(call, request, arg2Id);
            if (message) call.text = narrowed(message);
        },
        [&](Call& call) { return submit(call, request, message != nullptr, arg1Id, arg2Id, requestId, true); });
}

} // extern "C"

namespace rsmsim {

std::vector<OperatorRequest> operatorRequests()
{
    return control([&] { return client::operatorRequests(); },
                   [&]() -> std::vector<OperatorRequest> {
                       std::vector<OperatorRequest> requests;
                       for (const auto& kept : world().operatorRequests)
                           requests.push_back(OperatorRequest{kept.id, kept.type, kept.text, kept.arg1, kept.arg2,
                                                              kept.wide, kept.state});
                       return requests;
                   });
}

} // namespace rsmsim

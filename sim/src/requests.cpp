// Operator requests, submitted in ANSI or wide form, kept in the order of
// submission.
#include "forward.h"
#include "service.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>

using namespace rsmsim;
using namespace rsmsim::detail;

namespace rsmsim::detail {

// Accepts operator requests and keeps them in the world's list. Both exported forms start a log
// record, put the message into its text and share submit, which lets a fault answer first, then
// checks the session, type and named objects before submitOperatorRequest stores the request. That
// last function makes no checks, so other operations can also use it for requests of their own.
// requestTime turns a stored time into calendar form. The list is shared state, used by the
// exported calls under the world lock.
SYSTEMTIME requestTime(std::uint64_t submittedMs)
{
    using namespace std::chrono;
    SYSTEMTIME at{};
    if (submittedMs == 0) return at;
    sys_time<milliseconds> when{milliseconds{submittedMs}};
    // Splits the time into whole days and the rest of the day. 90,061,001 ms is day 1 and
    // 01:01:01.001, so the result is 2 January 1970, a Friday, with wDayOfWeek 5.
    auto day = floor<days>(when);
    year_month_day date{day};
    hh_mm_ss<milliseconds> time{when - day};
    at.wYear = static_cast<WORD>(static_cast<int>(date.year()));
    at.wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
    at.wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
    // c_encoding counts from Sunday as 0, the same as wDayOfWeek.
    at.wDayOfWeek = static_cast<WORD>(weekday{day}.c_encoding());
    at.wHour = static_cast<WORD>(time.hours().count());
    at.wMinute = static_cast<WORD>(time.minutes().count());
    at.wSecond = static_cast<WORD>(time.seconds().count());
    at.wMilliseconds = static_cast<WORD>(time.subseconds().count());
    return at;
}

NTMS_GUID submitOperatorRequest(DWORD type, const std::string& text, const NTMS_GUID* arg1, const NTMS_GUID* arg2,
                                bool wide, const std::string& application)
{
    OperatorRequestState kept;
    kept.id = newId(NTMS_OPREQUEST);
    kept.type = type;
    kept.text = text;
    // An argument that was not given leaves the field at its default.
    if (arg1) kept.arg1 = *arg1;
    if (arg2) kept.arg2 = *arg2;
    kept.wide = wide;
    kept.submittedMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    kept.application = application;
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
    // U+00E9 becomes the byte 0xE9, while U+20AC becomes a question mark. The message must not be
    // null; the caller checks that.
    for (; *message; ++message)
        text.push_back(*message < 256 ? static_cast<char>(*message) : '?');
    return text;
}

bool isOneOf(const NTMS_GUID* id, std::initializer_list<DWORD> types)
{
    // A missing id matches no type, so a required argument that was left out is reported as an
    // object not found.
    if (!id) return false;
    DWORD type = typeOf(*id);
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The objects that a request names: a pool and optionally a library (new
// media), a library or slot (cleaner), a device (service), a medium and its
// target library (move).  A message names none.
DWORD checkArguments(DWORD request, const NTMS_GUID* arg1, const NTMS_GUID* arg2)
{
    // A null pointer and a null id both mean that no library was named. An id of another type
    // makes a new media request fail.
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

// The message is optional for every type, a message request's included:
// without one the request's text is empty.
DWORD submit(Call& call, HANDLE session, DWORD request, LPNTMS_GUID arg1, LPNTMS_GUID arg2, LPNTMS_GUID requestId,
             bool wide)
{
    if (auto fault = takeFault(call.op, arg1)) return *fault;
    if (!sessionOpen(session)) return ERROR_INVALID_HANDLE;
    // The request types are treated as one unbroken range, with new media lowest and message
    // highest.
    if (request < NTMS_OPREQ_NEWMEDIA || request > NTMS_OPREQ_MESSAGE) return ERROR_INVALID_PARAMETER;
    // checkArguments answers 0 when all is well, so only an error leaves here, before anything is
    // stored.
    if (DWORD error = checkArguments(request, arg1, arg2)) return error;
    NTMS_GUID id = submitOperatorRequest(request, call.text, arg1, arg2, wide, applicationOf(session));
    // The id is optional for the caller and is written only on success; after an error the
    // caller's variable is unchanged.
    if (requestId) *requestId = id;
    return 0;
}

// Fills the part of the log record that both forms share. The text is left to the caller, as only
// the caller knows the message's character type.
Call startRequest(Op op, HANDLE session, DWORD request, LPNTMS_GUID arg1, LPNTMS_GUID arg2)
{
    Call call = startCall(op, session, arg1);
    call.options = request;
    if (arg2) {
        call.hasSecond = true;
        call.second = *arg2;
    }
    return call;
}

} // namespace

extern "C" {

DWORD WINAPI SubmitNtmsOperatorRequestA(HANDLE session, DWORD request, LPCSTR message, LPNTMS_GUID arg1Id,
                                        LPNTMS_GUID arg2Id, LPNTMS_GUID requestId)
{
    RSMSIM_FORWARD(SubmitNtmsOperatorRequestA(session, request, message, arg1Id, arg2Id, requestId));
    auto hold = lockWorld();
    Call call = startRequest(Op::SubmitNtmsOperatorRequestA, session, request, arg1Id, arg2Id);
    // Must come before submit, which stores call.text as the text of the request. A null message
    // leaves it empty.
    if (message) call.text = message;
    call.result = submit(call, session, request, arg1Id, arg2Id, requestId, false);
    return finish(call);
}

DWORD WINAPI SubmitNtmsOperatorRequestW(HANDLE session, DWORD request, LPCWSTR message, LPNTMS_GUID arg1Id,
                                        LPNTMS_GUID arg2Id, LPNTMS_GUID requestId)
{
    RSMSIM_FORWARD(SubmitNtmsOperatorRequestW(session, request, message, arg1Id, arg2Id, requestId));
    auto hold = lockWorld();
    Call call = startRequest(Op::SubmitNtmsOperatorRequestW, session, request, arg1Id, arg2Id);
    // The log and the request both keep the narrowed text; the wide flag passed to submit records
    // which form was used.
    if (message) call.text = narrowed(message);
    call.result = submit(call, session, request, arg1Id, arg2Id, requestId, true);
    return finish(call);
}

} // extern "C"

namespace rsmsim {

std::vector<OperatorRequest> operatorRequests()
{
    RSMSIM_FORWARD(operatorRequests());
    auto hold = lockWorld();
    // The list is copied under the lock, so the caller's result does not change with later
    // submissions. The submission time and application name are not part of it.
    std::vector<OperatorRequest> requests;
    for (const auto& kept : world().operatorRequests)
        requests.push_back(OperatorRequest{kept.id, kept.type, kept.text, kept.arg1, kept.arg2, kept.wide, kept.state});
    return requests;
}

} // namespace rsmsim

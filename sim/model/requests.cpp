// Operator requests, submitted in ANSI or wide form, kept in the order of
// submission.
#include "model/operations.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>

using namespace rsmsim;
using namespace rsmsim::detail;

namespace rsmsim::detail {

// Splits the time into whole days, which give the date, and the rest, which gives the time of day.
// 90061001 ms is one day plus 1 h, 1 min, 1 s and 1 ms: Friday, 2 January 1970, 01:01:01.001.
SYSTEMTIME requestTime(std::uint64_t submittedMs)
{
    using namespace std::chrono;
    SYSTEMTIME at{};
    // Zero stands for no submission and must not come out as 1 January 1970.
    if (submittedMs == 0) return at;
    sys_time<milliseconds> when{milliseconds{submittedMs}};
    auto day = floor<days>(when);
    year_month_day date{day};
    hh_mm_ss<milliseconds> time{when - day};
    at.wYear = static_cast<WORD>(static_cast<int>(date.year()));
    at.wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
    at.wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
    // c_encoding counts from Sunday as 0, which is also how wDayOfWeek counts.
    at.wDayOfWeek = static_cast<WORD>(weekday{day}.c_encoding());
    at.wHour = static_cast<WORD>(time.hours().count());
    at.wMinute = static_cast<WORD>(time.minutes().count());
    at.wSecond = static_cast<WORD>(time.seconds().count());
    at.wMilliseconds = static_cast<WORD>(time.subseconds().count());
    return at;
}

// Checks nothing itself: submitRequest validates the type and arguments beforehand, and other
// callers answer for their own. A null argument pointer leaves that field as constructed.
NTMS_GUID submitOperatorRequest(DWORD type, const std::string& text, const NTMS_GUID* arg1, const NTMS_GUID* arg2,
                                bool wide, const std::string& application)
{
    OperatorRequestState kept;
    kept.id = newId(NTMS_OPREQUEST);
    kept.type = type;
    kept.text = text;
    if (arg1) kept.arg1 = *arg1;
    if (arg2) kept.arg2 = *arg2;
    kept.wide = wide;
    // Milliseconds since the Unix epoch, the same base that requestTime converts from.
    kept.submittedMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    kept.application = application;
    // Appending is what keeps the list in order of submission.
    world().operatorRequests.push_back(kept);
    touch(kept.id);
    return kept.id;
}

} // namespace rsmsim::detail

namespace {

// A missing id matches no type, so a required argument left null is reported as not found.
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
    // A null pointer and a null id both count as no library given, but an id of some other type is
    // an error, not ignored.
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
    // Types without a case, messages among them, pass whatever their arguments are.
    default:
        break;
    }
    return found ? 0 : ERROR_OBJECT_NOT_FOUND;
}

} // namespace

namespace rsmsim::detail {

// The message is optional for every type, a message request's included:
// without one the request's text is empty.
DWORD submitRequest(DWORD request, const std::string& text, const NTMS_GUID* arg1, const NTMS_GUID* arg2,
                    NTMS_GUID* requestId, bool wide, const std::string& application)
{
    // Accepts the whole range between the two constants, so a type added outside it would be
    // rejected here, and one added inside it needs a case in checkArguments to have its arguments
    // checked.
    if (request < NTMS_OPREQ_NEWMEDIA || request > NTMS_OPREQ_MESSAGE) return ERROR_INVALID_PARAMETER;
    // Comes before the request is kept, so a rejected one leaves no entry behind, and requestId is
    // written only on success.
    if (DWORD error = checkArguments(request, arg1, arg2)) return error;
    NTMS_GUID id = submitOperatorRequest(request, text, arg1, arg2, wide, application);
    if (requestId) *requestId = id;
    return 0;
}

// Returns a copy of the list, unaffected by later answers. Times are cut to whole seconds: 1999 ms
// becomes 1.
std::vector<OperatorRequest> operatorRequests()
{
    std::vector<OperatorRequest> requests;
    for (const auto& kept : world().operatorRequests)
        requests.push_back(OperatorRequest{kept.id, kept.type, kept.text, kept.arg1, kept.arg2, kept.wide, kept.state,
                                           kept.submittedMs / 1000});
    return requests;
}

// An unknown id gives an empty result, distinct from every state, where answerOperatorRequest
// would throw.
std::optional<DWORD> operatorRequestState(const NTMS_GUID& request)
{
    for (const auto& kept : world().operatorRequests)
        if (same(kept.id, request)) return kept.state;
    return std::nullopt;
}

} // namespace rsmsim::detail

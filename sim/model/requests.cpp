// Operator requests, submitted in ANSI or wide form, kept in the order of
// submission.
#include "model/operations.h"

#include <algorithm>
#include <ctime>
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
    // The operator sees how long a request has waited.
    kept.submitted = static_cast<std::uint64_t>(std::time(nullptr));
    world().operatorRequests.push_back(kept);
    touch(kept.id);
    return kept.id;
}

} // namespace rsmsim::detail

namespace {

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

} // namespace

namespace rsmsim::detail {

DWORD submitRequest(DWORD request, const std::string& text, bool hasMessage, const NTMS_GUID* arg1,
                    const NTMS_GUID* arg2, NTMS_GUID* requestId, bool wide)
{
    if (request < NTMS_OPREQ_NEWMEDIA || request > NTMS_OPREQ_MESSAGE) return ERROR_INVALID_PARAMETER;
    if (request == NTMS_OPREQ_MESSAGE && !hasMessage) return ERROR_INVALID_PARAMETER;
    if (DWORD error = checkArguments(request, arg1, arg2)) return error;
    NTMS_GUID id = submitOperatorRequest(request, text, arg1, arg2, wide);
    if (requestId) *requestId = id;
    return 0;
}

std::vector<OperatorRequest> operatorRequests()
{
    std::vector<OperatorRequest> requests;
    for (const auto& kept : world().operatorRequests)
        requests.push_back(OperatorRequest{kept.id, kept.type, kept.text, kept.arg1, kept.arg2, kept.wide, kept.state,
                                           kept.submitted});
    return requests;
}

} // namespace rsmsim::detail

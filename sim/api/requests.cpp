// The RSM operations that submit an operator request, in ANSI or wide
// form, and the control calls that list the requests kept and tell one's
// state.
#include "api/serve.h"
#include "model/operations.h"

using namespace rsmsim;
using namespace rsmsim::detail;

namespace {

// Submits operator requests in ANSI or wide form and reads back those kept. Both forms log the
// request type, the second id and the message as bytes in the call record, then the work passes
// that recorded text to submitRequest with a flag telling which form was used. The control calls
// at the end read the requests under the world's lock, or from the service when the world is
// remote.
void recordRequest(Call& call, DWORD request, LPNTMS_GUID arg2)
{
    call.options = request;
    if (arg2) {
        call.hasSecond = true;
        call.second = *arg2;
    }
}

// Characters below 256 stand for themselves; others cannot be shown as
// one byte.
std::string narrowed(LPCWSTR message)
{
    std::string text;
    for (; *message; ++message)
        text.push_back(*message < 256 ? static_cast<char>(*message) : '?');
    return text;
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
        [&](Call& call) -> DWORD {
            // The ids go on as given, null or not. The detail form of sessionApplication is
            // required: the public one enters control and takes the world's lock, which the frame
            // already holds here.
            return submitRequest(request, call.text, arg1Id, arg2Id, requestId, false,
                                 detail::sessionApplication(session));
        });
}

DWORD WINAPI SubmitNtmsOperatorRequestW(HANDLE session, DWORD request, LPCWSTR message, LPNTMS_GUID arg1Id,
                                        LPNTMS_GUID arg2Id, LPNTMS_GUID requestId)
{
    return serve(
        {Op::SubmitNtmsOperatorRequestW, session, arg1Id},
        [&] { return client::SubmitNtmsOperatorRequestW(session, request, message, arg1Id, arg2Id, requestId); },
        [&](Call& call) {
            recordRequest(call, request, arg2Id);
            // narrowed reads through the pointer at once, so a null message must be skipped and
            // leaves the text unset.
            if (message) call.text = narrowed(message);
        },
        [&](Call& call) -> DWORD {
            return submitRequest(request, call.text, arg1Id, arg2Id, requestId, true,
                                 detail::sessionApplication(session));
        });
}

} // extern "C"

namespace rsmsim {

std::vector<OperatorRequest> operatorRequests()
{
    // Without the detail qualifier the name would find this very function, and the call would
    // recurse.
    return control([] { return client::operatorRequests(); }, [] { return detail::operatorRequests(); });
}

std::optional<DWORD> operatorRequestState(const NTMS_GUID& request)
{
    return control([&] { return client::operatorRequestState(request); },
                   [&] { return detail::operatorRequestState(request); });
}

} // namespace rsmsim

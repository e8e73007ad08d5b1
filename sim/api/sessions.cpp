// The RSM operations that open and close a session, and the control calls
// that list the sessions open.
#include "api/serve.h"
#include "model/operations.h"

using namespace rsmsim;
using namespace rsmsim::detail;

extern "C" {

// The one operation that answers a handle: where the world is remote the
// service's handle comes back as it is; here the frame's result becomes
// the thread's last error.
HANDLE WINAPI OpenNtmsSessionA(LPCSTR, LPCSTR application, [[maybe_unused]] DWORD options)
{
    if (client::remote()) return client::OpenNtmsSessionA(nullptr, application, options);
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD result = serveHere(
        {.op = Op::OpenNtmsSession, .checksSession = false},
        [&](Call& call) {
            if (application) call.text = application;
        },
        [&](Call&) -> DWORD {
            handle = openSession(application ? application : "");
            return 0;
        },
        AsFaulted{}, [&](Call& call) { call.session = handle; });
    SetLastError(result);
    return handle;
}

DWORD WINAPI CloseNtmsSession(HANDLE session)
{
    return serve(
        {.op = Op::CloseNtmsSession, .session = session, .checksSession = false},
        [&] { return client::CloseNtmsSession(session); }, NoRecord{},
        [&](Call&) -> DWORD { return closeSession(session) ? 0 : ERROR_INVALID_HANDLE; });
}

} // extern "C"

namespace rsmsim {

std::vector<HANDLE> openSessions()
{
    return control([] { return client::openSessions(); }, [] { return detail::openSessions(); });
}

std::string sessionApplication(HANDLE session)
{
    return control([&] { return client::sessionApplication(session); },
                   [&] { return detail::sessionApplication(session); });
}

} // namespace rsmsim

// Sessions: OpenNtmsSessionA hands out small handle numbers and keeps the
// application name; every other operation checks its handle here.
#include "api/serve.h"

#include <cstdint>

namespace rsmsim::detail {

namespace {

std::map<std::uintptr_t, std::string> sessions; // handle number -> application
std::uintptr_t nextSession = 1;

} // namespace

bool sessionOpen(HANDLE session) { return sessions.count(reinterpret_cast<std::uintptr_t>(session)) != 0; }

void dropSession(HANDLE session) { sessions.erase(reinterpret_cast<std::uintptr_t>(session)); }

void resetSessions()
{
    sessions.clear();
    nextSession = 1;
}

} // namespace rsmsim::detail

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
            std::uintptr_t number = nextSession++;
            sessions[number] = application ? application : "";
            handle = reinterpret_cast<HANDLE>(number);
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
        [&](Call&) -> DWORD {
            return sessions.erase(reinterpret_cast<std::uintptr_t>(session)) == 0 ? ERROR_INVALID_HANDLE : 0;
        });
}

} // extern "C"

namespace rsmsim {

std::vector<HANDLE> openSessions()
{
    return control([&] { return client::openSessions(); },
                   [&]() -> std::vector<HANDLE> {
                       std::vector<HANDLE> handles;
                       for (const auto& [number, application] : sessions)
                           handles.push_back(reinterpret_cast<HANDLE>(number));
                       return handles;
                   });
}

std::string sessionApplication(HANDLE session)
{
    return control([&] { return client::sessionApplication(session); },
                   [&]() -> std::string {
                       auto it = sessions.find(reinterpret_cast<std::uintptr_t>(session));
                       return it == sessions.end() ? std::string() : it->second;
                   });
}

} // namespace rsmsim

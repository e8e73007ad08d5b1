// Sessions: OpenNtmsSessionA hands out small handle numbers and keeps the
// application name; every other operation checks its handle here.
#include "forward.h"
#include "service.h"

#include <cstdint>

namespace rsmsim::detail {

namespace {

std::map<std::uintptr_t, std::string> sessions; // handle number -> application
// Counts up across closes, so a closed session's number is not handed out again until
// resetSessions starts over at 1.
std::uintptr_t nextSession = 1;

} // namespace

bool sessionOpen(HANDLE session) { return sessions.count(reinterpret_cast<std::uintptr_t>(session)) != 0; }

std::string applicationOf(HANDLE session)
{
    auto it = sessions.find(reinterpret_cast<std::uintptr_t>(session));
    // Empty stands for two cases: a handle that is not open, and a session opened with a null or
    // empty application name.
    return it == sessions.end() ? std::string() : it->second;
}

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

HANDLE WINAPI OpenNtmsSessionA(LPCSTR, LPCSTR application, [[maybe_unused]] DWORD options)
{
    RSMSIM_FORWARD(OpenNtmsSessionA(nullptr, application, options));
    auto hold = lockWorld();
    Call call = startCall(Op::OpenNtmsSession, nullptr, nullptr);
    if (application) call.text = application;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // A fault uses up no number and adds no session; the caller gets INVALID_HANDLE_VALUE, with
    // the fault's code as the last error.
    if (auto fault = takeFault(Op::OpenNtmsSession, nullptr)) {
        call.result = *fault;
    } else {
        std::uintptr_t number = nextSession++;
        sessions[number] = application ? application : "";
        handle = reinterpret_cast<HANDLE>(number);
    }
    call.session = handle;
    logCall(call);
    SetLastError(call.result);
    return handle;
}

DWORD WINAPI CloseNtmsSession(HANDLE session)
{
    RSMSIM_FORWARD(CloseNtmsSession(session));
    auto hold = lockWorld();
    Call call = startCall(Op::CloseNtmsSession, session, nullptr);
    // A fault is taken first and leaves the session open. Otherwise erase tells in one step
    // whether the handle was open: a second close removes 0 entries and gets ERROR_INVALID_HANDLE.
    if (auto fault = takeFault(Op::CloseNtmsSession, nullptr))
        call.result = *fault;
    else if (sessions.erase(reinterpret_cast<std::uintptr_t>(session)) == 0)
        call.result = ERROR_INVALID_HANDLE;
    return finish(call);
}

} // extern "C"

namespace rsmsim {

std::vector<HANDLE> openSessions()
{
    RSMSIM_FORWARD(openSessions());
    auto hold = lockWorld();
    std::vector<HANDLE> handles;
    // The map is sorted by number, so the handles come in the order they were opened.
    for (const auto& [number, application] : sessions)
        handles.push_back(reinterpret_cast<HANDLE>(number));
    return handles;
}

std::string sessionApplication(HANDLE session)
{
    RSMSIM_FORWARD(sessionApplication(session));
    auto hold = lockWorld();
    return applicationOf(session);
}

} // namespace rsmsim

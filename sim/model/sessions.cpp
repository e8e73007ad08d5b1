// Sessions: OpenNtmsSessionA hands out small handle numbers and keeps the
// application name; every other operation checks its handle here.
#include "model/operations.h"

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

HANDLE openSession(const std::string& application)
{
    std::uintptr_t number = nextSession++;
    sessions[number] = application;
    return reinterpret_cast<HANDLE>(number);
}

bool closeSession(HANDLE session) { return sessions.erase(reinterpret_cast<std::uintptr_t>(session)) != 0; }

std::vector<HANDLE> openSessions()
{
    std::vector<HANDLE> handles;
    for (const auto& [number, application] : sessions)
        handles.push_back(reinterpret_cast<HANDLE>(number));
    return handles;
}

std::string sessionApplication(HANDLE session)
{
    auto it = sessions.find(reinterpret_cast<std::uintptr_t>(session));
    return it == sessions.end() ? std::string() : it->second;
}

} // namespace rsmsim::detail

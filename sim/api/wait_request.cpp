// WaitForNtmsOperatorRequest: the host waits until the operator answers a
// request it submitted.  The wait holds nothing while it waits: it looks at
// the request's state every kLookEveryMs, each look a short read under the
// world's lock (or one read-only control call to the world's service), so
// that the operator's answer, from any client, meets no wait of ours.
#include "api/serve.h"
#include "model/operations.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

using namespace rsmsim;
using namespace rsmsim::detail;

namespace {

constexpr DWORD kLookEveryMs = 20;

bool sessionHeld(HANDLE session)
{
    if (client::remote()) return client::holdsSession(session);
    auto hold = lockWorld();
    serveStartupWorld();
    return sessionOpen(session);
}

// What the wait answers for the request as it stands; nothing while it is
// open.
std::optional<DWORD> answered(HANDLE session, const NTMS_GUID& request)
{
    if (!sessionHeld(session)) return ERROR_INVALID_HANDLE;
    std::optional<DWORD> state;
    try {
        state = rsmsim::operatorRequestState(request);
    } catch (const std::exception&) {
        return kServiceUnavailable; // the world's service could not be asked
    }
    if (!state) return ERROR_OBJECT_NOT_FOUND;
    if (*state == kRequestCompleted) return ERROR_SUCCESS;
    if (*state == kRequestRefused) return ERROR_CANCELLED;
    return std::nullopt;
}

} // namespace

extern "C" {

DWORD WINAPI WaitForNtmsOperatorRequest(HANDLE session, LPNTMS_GUID requestId, DWORD timeout)
{
    using Clock = std::chrono::steady_clock;
    if (!sessionHeld(session)) return ERROR_INVALID_HANDLE;
    if (!requestId) return ERROR_INVALID_PARAMETER;
    const NTMS_GUID request = *requestId;
    const bool forever = timeout == INFINITE;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout);
    for (;;) {
        if (std::optional<DWORD> result = answered(session, request)) return *result;
        Clock::time_point now = Clock::now();
        if (!forever && now >= end) return ERROR_TIMEOUT;
        auto pause = std::chrono::milliseconds(kLookEveryMs);
        if (!forever) pause = std::min(pause, std::chrono::ceil<std::chrono::milliseconds>(end - now));
        std::this_thread::sleep_for(pause);
    }
}

} // extern "C"

#ifdef _WIN32
#include <winsock2.h> // before windows.h, which protocol.h brings
#else
#include <cerrno>
#include <poll.h>
#endif

#include "wire/ready_wait.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace rsmsim::wire {

namespace {

using Clock = std::chrono::steady_clock;

// 1: readable; 0: not within milliseconds (0: at once); -1: failed.
int readable(Socket fd, int milliseconds)
{
#ifdef _WIN32
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(fd), &readable);
    timeval limit{static_cast<long>(milliseconds / 1000), static_cast<long>((milliseconds % 1000) * 1000)};
    int ready = select(0, &readable, nullptr, nullptr, milliseconds < 0 ? nullptr : &limit);
    return ready > 0 ? 1 : ready == 0 ? 0 : -1;
#else
    pollfd look{fd, POLLIN, 0};
    for (;;) {
        int ready = ::poll(&look, 1, milliseconds);
        if (ready >= 0) return ready > 0 ? 1 : 0;
        if (errno != EINTR) return -1;
    }
#endif
}

std::int64_t since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

} // namespace

std::int64_t ReadyWait::spinNs() const { return typicalNs_ > kMostSpinNs ? 0 : std::min(2 * typicalNs_, kMostSpinNs); }

void ReadyWait::observed(std::int64_t waitedNs)
{
    // An eighth of each new wait, a long one counted as twice the longest
    // look: one long wait does not end the looks, a run of six does, and
    // as many short ones bring them back.
    typicalNs_ += (std::min(waitedNs, 2 * kMostSpinNs) - typicalNs_) / 8;
}

bool ReadyWait::wait(Socket fd, unsigned milliseconds)
{
    Clock::time_point start = Clock::now();
    std::int64_t spin = spinNs();
    int ready = 0;
    // (Each look gives the processor to whoever else would run here.)
    while (spin > 0 && (ready = readable(fd, 0)) == 0 && since(start) < spin)
        std::this_thread::yield();
    if (ready == 0 && milliseconds == kNoLimit) ready = readable(fd, -1);
    if (ready == 0) {
        auto deadline = start + std::chrono::milliseconds(milliseconds);
        do {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            ready = readable(fd, static_cast<int>(std::max<long long>(left, 0)));
        } while (ready == 0 && Clock::now() < deadline);
    }
    observed(since(start));
    return ready != 0;
}

} // namespace rsmsim::wire

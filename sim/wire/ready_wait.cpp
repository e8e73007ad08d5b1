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

std::int64_t since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

} // namespace

bool waitReadable(Socket fd, unsigned milliseconds)
{
#ifdef _WIN32
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(fd), &readable);
    timeval limit{static_cast<long>(milliseconds / 1000), static_cast<long>((milliseconds % 1000) * 1000)};
    return select(0, &readable, nullptr, nullptr, &limit) > 0;
#else
    auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait{fd, POLLIN, 0};
        int ready = ::poll(&wait, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return ready != 0;
    }
#endif
}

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
    bool ready = false;
    // (Each look gives the processor to whoever else would run here.)
    while (spin > 0 && !(ready = waitReadable(fd, 0)) && since(start) < spin)
        std::this_thread::yield();
    if (!ready && milliseconds == kNoLimit) {
        constexpr unsigned kAWhile = 60'000;
        while (!(ready = waitReadable(fd, kAWhile))) {
        }
    } else if (!ready) {
        // (Until the deadline itself: a wait in whole milliseconds may end
        // a little short of it.)
        auto deadline = start + std::chrono::milliseconds(milliseconds);
        do {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            ready = waitReadable(fd, static_cast<unsigned>(std::max<long long>(left, 0)));
        } while (!ready && Clock::now() < deadline);
    }
    observed(since(start));
    return ready;
}

} // namespace rsmsim::wire

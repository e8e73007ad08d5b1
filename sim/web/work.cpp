/*
 * Hooks into the model so that each finished call becomes a numbered WorkItem in a bounded queue.
 * The hook runs under the world's lock and then takes held, which guards both the queue and the
 * counter. Readers take held alone, so a poll need not wait for the world.
 */
#include "web/work.h"

#include "model/operations.h"
#include "rehearsal/rehearsal.h"

#include <chrono>
#include <deque>
#include <mutex>

namespace rsmsim::web {

namespace {

std::mutex held;
std::deque<WorkItem> ring;
std::uint64_t counted = 0;

// Runs with the world's lock held, on the thread of the call.
void noteCall(const Call& call)
{
    WorkItem item;
    item.timeMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    item.op = opName(call.op);
    item.result = call.result;
    item.resultName = resultName(call.result);
    item.waitedMs = detail::notedWaitNow();
    item.client = call.op == Op::OpenNtmsSession ? call.text : detail::sessionApplication(call.session);
    std::lock_guard<std::mutex> hold(held);
    // Numbered and queued under one lock, so the ring stays in ascending order.
    item.number = ++counted;
    ring.push_back(std::move(item));
    if (ring.size() > kWorkKept) ring.pop_front();
}

} // namespace

void watchWork()
{
    auto world = detail::lockWorld();
    detail::watchCalls(noteCall);
}

std::uint64_t lastWorkNumber()
{
    std::lock_guard<std::mutex> hold(held);
    return counted;
}

std::vector<WorkItem> workSince(std::uint64_t after, size_t limit)
{
    std::lock_guard<std::mutex> hold(held);
    std::vector<WorkItem> items;
    for (const WorkItem& item : ring)
        if (item.number > after) items.push_back(item);
    // Trims from the front, keeping the newest: with 1 to 1000 held, after 0 and limit 100 give
    // 901 to 1000.
    if (items.size() > limit) items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(limit));
    return items;
}

} // namespace rsmsim::web

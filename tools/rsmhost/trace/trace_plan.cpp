/*
 * Builds the time range, lane order and idle gaps of a trace from one call at a time. add() widens
 * the range and joins the call into a sorted map of disjoint busy stretches; when that map grows
 * past its bound, compact() fills the shorter gaps and raises the threshold that later add() calls
 * use too. threadsInOrder() and gaps() only read this state, so they fit once the calls are in.
 */
#include "trace_plan.h"

#include <algorithm>
#include <iterator>

namespace rsmhost::trace {

void TimelinePlan::add(const Call& call)
{
    Millis from = call.start;
    // The end is made exclusive: a call from 5 to 5 covers 5 to 6, and an end before the start
    // counts as the start.
    Millis to = std::max(call.end, call.start) + 1;
    auto [first, inserted] = firstCall_.try_emplace(call.thread, from);
    if (!inserted) first->second = std::min(first->second, from);
    // The first call sets the range outright, as the default range of 0 to 0 would otherwise pull
    // its start to 0.
    if (firstCall_.size() == 1 && inserted && busy_.empty())
        range_ = {from, to};
    else
        range_ = {std::min(range_.from, from), std::max(range_.to, to)};

    // Join the stretches that this call touches, or that lie closer to it
    // than the gaps still kept.
    auto next = busy_.upper_bound(from);
    if (next != busy_.begin()) {
        auto before = std::prev(next);
        // With fillBelow_ at 1, a stretch ending at 5 takes in a call from 5, but not one from 6.
        if (before->second + fillBelow_ > from) {
            from = before->first;
            to = std::max(to, before->second);
            next = busy_.erase(before);
        }
    }
    while (next != busy_.end() && next->first < to + fillBelow_) {
        to = std::max(to, next->second);
        next = busy_.erase(next);
    }
    busy_.emplace_hint(next, from, to);
    if (busy_.size() > kMaxBusySpans) compact();
}

// Fills the shorter half of the gaps: the picture breaks its axis only at a
// few of the longest, which are kept.
void TimelinePlan::compact()
{
    // Needs at least two stretches, or there is no middle to read. Gaps of 2, 5, 9 and 20 give 9
    // as the middle, so fillBelow_ becomes 10 and only the 20 stays.
    std::vector<Millis> lengths;
    lengths.reserve(busy_.size());
    for (auto at = busy_.begin(), next = std::next(at); next != busy_.end(); at = next++)
        lengths.push_back(next->first - at->second);
    auto middle = lengths.begin() + static_cast<long>(lengths.size() / 2);
    std::nth_element(lengths.begin(), middle, lengths.end());
    fillBelow_ = std::max(fillBelow_, *middle + 1);
    for (auto at = busy_.begin(); at != busy_.end();) {
        auto next = std::next(at);
        // After a fill, at stays where it is, so the next gap is measured from the extended end.
        if (next != busy_.end() && next->first - at->second < fillBelow_) {
            at->second = std::max(at->second, next->second);
            busy_.erase(next);
        } else {
            at = next;
        }
    }
}

std::vector<std::uint32_t> TimelinePlan::threadsInOrder() const
{
    std::vector<std::pair<Millis, std::uint32_t>> order;
    for (auto [thread, first] : firstCall_)
        order.push_back({first, thread});
    std::sort(order.begin(), order.end());
    std::vector<std::uint32_t> threads;
    for (auto [first, thread] : order)
        threads.push_back(thread);
    return threads;
}

std::vector<Span> TimelinePlan::gaps() const
{
    std::vector<Span> gaps;
    // An empty map has no element after begin(), hence the test before std::next.
    for (auto at = busy_.begin(), next = at == busy_.end() ? at : std::next(at); next != busy_.end(); at = next++)
        if (next->first > at->second) gaps.push_back({at->second, next->first});
    return gaps;
}

} // namespace rsmhost::trace

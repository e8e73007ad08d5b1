// What the timeline picture must know before it draws its first bar, taken
// from a first pass over the calls: the time range, each thread's first
// call (the lanes' order) and the stretches of time in which no thread was
// inside a call (the candidates for breaks in the axis).  Its memory grows
// with the threads, not with the calls: the busy stretches are kept as a
// bounded set, the shortest gaps between them filled when it grows.
#pragma once

#include "trace_calls.h"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace rsmhost::trace {

// A stretch of time, from (inclusive) to (exclusive).
struct Span {
    Millis from = 0;
    Millis to = 0;
    Millis length() const { return to - from; }
    friend bool operator==(const Span&, const Span&) = default;
};

class TimelinePlan {
  public:
    void add(const Call& call);

    bool empty() const { return firstCall_.empty(); }
    // The calls' range; a call covers the milliseconds from its start to
    // its end, both included, since the trace writes times to the
    // millisecond.
    Span range() const { return range_; }
    // The threads, by their first call, then by id.
    std::vector<std::uint32_t> threadsInOrder() const;
    // The stretches between calls, in time order; those shorter than
    // keptGapLength() may be missing.
    std::vector<Span> gaps() const;
    Millis keptGapLength() const { return fillBelow_; }

    static constexpr size_t kMaxBusySpans = 8192;

  private:
    void compact();

    std::unordered_map<std::uint32_t, Millis> firstCall_;
    std::map<Millis, Millis> busy_; // disjoint busy stretches: from -> to
    Millis fillBelow_ = 1;          // gaps shorter than this are filled
    Span range_;
};

} // namespace rsmhost::trace

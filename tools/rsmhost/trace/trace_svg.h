// A picture of the timeline as SVG: one lane per thread, one bar per call
// (failed calls in another colour), the RSM calls as ticks under the bars,
// and an axis in wall time.  Calls too short to draw are merged with their
// neighbours into one bar that says how many calls it stands for, so the
// picture stays readable for many thousands of calls.  The drawing takes
// the time range and the threads first (a first pass over the trace), then
// the calls one by one; its memory grows with the lanes, not the calls.
#pragma once

#include "trace_calls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rsmhost::trace {

class SvgTimeline {
  public:
    // The threads in the order of their lanes, and the time range to show.
    SvgTimeline(std::vector<std::uint32_t> threads, Millis from, Millis to);

    void add(const Call& call);
    std::string finish() const;

    static constexpr int kPlotWidth = 1000; // pixels of the time axis
    static constexpr int kMergeWidth = 3;   // calls narrower than this are merged

  private:
    struct Column {
        std::uint32_t calls = 0;
        std::uint32_t failed = 0;
        Millis first = 0;
        Millis last = 0;
    };
    struct Lane {
        std::uint32_t thread = 0;
        std::string bars; // the calls drawn on their own
        std::vector<Column> columns;
        std::vector<std::uint8_t> ticks; // per pixel: 1 an RSM call, 2 a failed one
    };

    double x(Millis time) const;
    Lane* laneOf(std::uint32_t thread);

    std::vector<Lane> lanes_;
    Millis from_;
    Millis to_;
};

} // namespace rsmhost::trace

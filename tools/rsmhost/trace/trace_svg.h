// A picture of the timeline as SVG: one lane per thread (by first call; the
// threads beyond a limit share one last lane), one bar per call named with
// its entry point where the name fits (failed calls in another colour), the
// RSM calls as ticks under the bars, an axis in wall time with breaks where
// long stretches had no call, and a legend.  Calls too short to draw are
// merged with their neighbours into one bar that says how many calls it
// stands for, so the picture stays readable for many thousands of calls.
// The drawing takes the plan of a first pass over the trace, then the calls
// one by one; its memory grows with the lanes, not the calls.
#pragma once

#include "trace_axis.h"
#include "trace_calls.h"
#include "trace_plan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace rsmhost::trace {

class SvgTimeline {
  public:
    explicit SvgTimeline(const TimelinePlan& plan);

    void add(const Call& call);
    std::string finish() const;

    const TimeAxis& axis() const { return axis_; }
    size_t laneCount() const { return lanes_.size(); }

    static constexpr int kPlotWidth = 1000; // pixels of the time axis
    static constexpr int kMergeWidth = 3;   // calls narrower than this are merged; no bar is narrower
    static constexpr size_t kMaxLanes = 24; // the last holds every thread beyond

  private:
    struct Column {
        std::uint32_t calls = 0;
        std::uint32_t failed = 0;
        Millis first = 0;
        Millis last = 0;
    };
    // What the title of a bar of one call says, kept until the bar is
    // drawn: most calls join a bar of several, whose title says less.
    struct OneCall {
        std::string entry;
        std::uint32_t thread = 0;
        Millis start = 0;
        Millis duration = 0;
        std::optional<unsigned> session;
        std::optional<std::string> volume;
        std::optional<int> result;
        bool failed = false;
    };
    // Calls of one thread that follow each other closer than a bar's width.
    struct Run {
        double x0 = 0, x1 = 0;
        std::uint32_t calls = 0;
        std::uint32_t failed = 0;
        Millis first = 0, last = 0;
        std::optional<OneCall> one; // while it holds one call
        std::string title;          // of a bar of one call that has no OneCall
    };
    struct Lane {
        std::uint32_t thread = 0;
        std::uint32_t threads = 1;       // more than one on the shared last lane
        std::string bars;                // the bars drawn
        std::optional<Run> run;          // the bar being made
        std::vector<Column> columns;     // calls that came out of order, or of the shared lane
        std::vector<std::uint8_t> ticks; // per pixel: 1 an RSM call, 2 a failed one
    };

    std::string runBar(const Run& run, size_t index) const;
    static std::string callTitle(const OneCall& call);
    static void addToColumns(Lane& lane, const Call& call, double x0);
    double laneTop(size_t index) const;

    TimeAxis axis_;
    Span range_; // of the calls
    std::vector<Lane> lanes_;
    std::unordered_map<std::uint32_t, size_t> laneOf_;
    std::uint64_t calls_ = 0;
    std::uint64_t failed_ = 0;
    std::uint32_t threads_ = 0;
};

} // namespace rsmhost::trace

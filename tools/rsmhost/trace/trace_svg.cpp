// Drawing the timeline as SVG: lanes, bars (merged where too short to
// draw), the RSM calls as ticks, and the axis.
#include "trace_svg.h"

#include <rsmsim/control.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rsmhost::trace {

namespace {

constexpr int kLeft = 110; // room for the lane labels
constexpr int kRight = 20;
constexpr int kTop = 46; // room for the axis
constexpr int kLaneHeight = 24;
constexpr int kBarHeight = 12;
constexpr int kTickHeight = 5;

// Text for XML: the library's bytes as characters of the same value, with
// the five special characters escaped and control characters replaced.
std::string xmlText(const std::string& bytes)
{
    std::string text;
    for (char c : rsmsim::bytesToUtf8(bytes)) {
        switch (c) {
        case '&':
            text += "&amp;";
            break;
        case '<':
            text += "&lt;";
            break;
        case '>':
            text += "&gt;";
            break;
        case '"':
            text += "&quot;";
            break;
        case '\'':
            text += "&apos;";
            break;
        default:
            text += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return text;
}

std::string fixed(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// An axis step of 1, 2 or 5 times a power of ten milliseconds that gives at
// most ten intervals.
Millis axisStep(Millis span)
{
    Millis step = 1;
    for (;;) {
        for (Millis factor : {1, 2, 5})
            if (span / (step * factor) <= 10) return step * factor;
        step *= 10;
    }
}

std::string callTitle(const Call& call)
{
    std::string title = call.entry + " [" + std::to_string(call.thread) + "] " + clockText(call.start) + ", " +
                        std::to_string(call.duration()) + " ms";
    if (call.session) title += ", session " + std::to_string(*call.session);
    if (call.volume) title += ", volume " + *call.volume;
    if (call.result) title += ", result " + std::to_string(*call.result);
    if (call.failed) title += ", failed";
    return xmlText(title);
}

} // namespace

SvgTimeline::SvgTimeline(std::vector<std::uint32_t> threads, Millis from, Millis to)
    : from_(from), to_(std::max(to, from + 1))
{
    for (std::uint32_t thread : threads) {
        Lane lane;
        lane.thread = thread;
        lane.columns.resize(kPlotWidth / kMergeWidth + 1);
        lane.ticks.resize(kPlotWidth + 1);
        lanes_.push_back(std::move(lane));
    }
}

double SvgTimeline::x(Millis time) const
{
    double at = static_cast<double>(time - from_) / static_cast<double>(to_ - from_) * kPlotWidth;
    return std::clamp(at, 0.0, static_cast<double>(kPlotWidth));
}

SvgTimeline::Lane* SvgTimeline::laneOf(std::uint32_t thread)
{
    for (Lane& lane : lanes_)
        if (lane.thread == thread) return &lane;
    return nullptr;
}

void SvgTimeline::add(const Call& call)
{
    Lane* lane = laneOf(call.thread);
    if (!lane) return;
    double x0 = x(call.start);
    double x1 = x(call.end);
    for (const Step& step : call.steps) {
        if (step.kind != Step::Kind::Rsm) continue;
        auto& tick = lane->ticks[static_cast<size_t>(x(step.time))];
        tick = std::max<std::uint8_t>(tick, step.failed() ? 2 : 1);
    }
    if (x1 - x0 >= kMergeWidth) {
        size_t index = static_cast<size_t>(lane - lanes_.data());
        double y = kTop + static_cast<double>(index) * kLaneHeight + 4;
        lane->bars += "    <rect class=\"bar " + std::string(call.failed ? "failed" : "ok") + "\" x=\"" +
                      fixed(kLeft + x0) + "\" y=\"" + fixed(y) + "\" width=\"" + fixed(x1 - x0) + "\" height=\"" +
                      std::to_string(kBarHeight) + "\"><title>" + callTitle(call) + "</title></rect>\n";
        return;
    }
    Column& column = lane->columns[static_cast<size_t>(x0) / kMergeWidth];
    if (column.calls == 0) column.first = call.start;
    column.first = std::min(column.first, call.start);
    column.last = std::max(column.last, call.end);
    ++column.calls;
    column.failed += call.failed;
}

std::string SvgTimeline::finish() const
{
    const int height = kTop + static_cast<int>(lanes_.size()) * kLaneHeight + 10;
    const int width = kLeft + kPlotWidth + kRight;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svg += "  <style>.ok{fill:#3f74c9}.failed{fill:#d7402a}.merged.ok{fill:#8fb0e3}.merged.failed{fill:#eb9a8c}"
           ".tick{stroke:#333;stroke-width:1}.tick.failed{stroke:#d7402a}.grid{stroke:#ddd}.label{fill:#222}"
           "</style>\n";
    svg += "  <title>ravidevi trace, " + xmlText(timeText(from_)) + " to " + xmlText(timeText(to_)) + "</title>\n";

    // The axis: wall time at steps of 1, 2 or 5 times a power of ten.
    svg += "  <g class=\"axis\">\n";
    svg += "    <text class=\"label\" x=\"4\" y=\"14\">" + xmlText(timeText(from_).substr(0, 10)) + "</text>\n";
    const Millis step = axisStep(to_ - from_);
    for (Millis t = (from_ + step - 1) / step * step; t <= to_; t += step) {
        std::string at = fixed(kLeft + x(t));
        svg += "    <line class=\"grid\" x1=\"" + at + "\" y1=\"" + std::to_string(kTop - 8) + "\" x2=\"" + at +
               "\" y2=\"" + std::to_string(height - 10) + "\"/>\n";
        svg += "    <text class=\"label\" x=\"" + at + "\" y=\"" + std::to_string(kTop - 12) +
               "\" text-anchor=\"middle\">" + clockText(t) + "</text>\n";
    }
    svg += "  </g>\n";

    for (size_t index = 0; index < lanes_.size(); ++index) {
        const Lane& lane = lanes_[index];
        const double y = kTop + static_cast<double>(index) * kLaneHeight;
        svg += "  <g class=\"lane\" data-thread=\"" + std::to_string(lane.thread) + "\">\n";
        svg += "    <text class=\"label\" x=\"4\" y=\"" + fixed(y + 15) + "\">thread " + std::to_string(lane.thread) +
               "</text>\n";
        svg += lane.bars;
        // Runs of neighbouring columns of short calls become one bar each.
        for (size_t c = 0; c < lane.columns.size();) {
            if (lane.columns[c].calls == 0) {
                ++c;
                continue;
            }
            size_t first = c;
            Column run;
            run.first = lane.columns[c].first;
            for (; c < lane.columns.size() && lane.columns[c].calls != 0; ++c) {
                run.calls += lane.columns[c].calls;
                run.failed += lane.columns[c].failed;
                run.first = std::min(run.first, lane.columns[c].first);
                run.last = std::max(run.last, lane.columns[c].last);
            }
            const double left = static_cast<double>(first * kMergeWidth);
            const double right = std::min<double>(static_cast<double>(c * kMergeWidth), kPlotWidth + kMergeWidth);
            std::string kind = std::string(run.calls > 1 ? "merged " : "") + (run.failed ? "failed" : "ok");
            std::string title = std::to_string(run.calls) + (run.calls > 1 ? " calls" : " call") + ", " +
                                clockText(run.first) + " to " + clockText(run.last);
            if (run.failed) title += ", " + std::to_string(run.failed) + " failed";
            svg += "    <rect class=\"bar " + kind + "\" x=\"" + fixed(kLeft + left) + "\" y=\"" + fixed(y + 4) +
                   "\" width=\"" + fixed(right - left) + "\" height=\"" + std::to_string(kBarHeight) + "\"><title>" +
                   title + "</title></rect>\n";
        }
        for (size_t px = 0; px < lane.ticks.size(); ++px) {
            if (!lane.ticks[px]) continue;
            std::string at = std::to_string(kLeft + static_cast<int>(px));
            svg += "    <line class=\"tick" + std::string(lane.ticks[px] == 2 ? " failed" : "") + "\" x1=\"" + at +
                   "\" y1=\"" + fixed(y + 4 + kBarHeight + 1) + "\" x2=\"" + at + "\" y2=\"" +
                   fixed(y + 4 + kBarHeight + 1 + kTickHeight) + "\"/>\n";
        }
        svg += "  </g>\n";
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace rsmhost::trace

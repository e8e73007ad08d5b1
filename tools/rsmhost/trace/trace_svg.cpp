// Drawing the timeline as SVG: lanes, bars (merged where too short to
// draw), the RSM calls as ticks, and the axis.
#include "trace_svg.h"

#include <rsmsim/control.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace rsmhost::trace {

namespace {

constexpr int kLeft = 130; // room for the lane labels
constexpr int kRight = 50; // room for half a time label
constexpr int kWidth = kLeft + SvgTimeline::kPlotWidth + kRight;
constexpr int kTitleY = 16;
constexpr int kLegendY = 34; // the legend's first row
constexpr int kLegendRow = 18;
// A lane's 24 px hold 4 px of space, the 12 px bar, 1 px of space and the 5 px tick, which leaves
// 2 px below. A change to one height must keep this sum within the lane.
constexpr int kLaneHeight = 24;
constexpr int kBarHeight = 12;
constexpr int kTickHeight = 5;
constexpr double kFont = TimeAxis::kFontSize;
// Used to measure whether a name fits its bar, so it must match the font-size of the name class in
// the style that finish() writes.
constexpr double kNameFont = 10;

// Text for XML: the library's bytes as characters of the same value, with
// the five special characters escaped and control characters replaced.
std::string xmlText(const std::string& bytes)
{
    std::string text;
    // The conversion comes first and the escapes second. Going byte by byte is fine after it, as
    // no byte of a multibyte UTF-8 character equals one of the special characters.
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
            // Without the cast, bytes from 0x80 up would be negative where char is signed and turn
            // into question marks. Tabs and line breaks are replaced as well.
            text += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return text;
}

// "%.1f", as printf writes it, without printf's cost: a picture has
// thousands of these.
std::string fixed(double value)
{
    char text[32];
    // 12.34 becomes 12.3. to_chars writes a point in every locale, which SVG numbers need.
    auto [end, ignored] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return std::string(text, end);
}

// A text at x, anchored so that it stays inside [left, right].
std::string placedText(const std::string& cls, double x, double y, const std::string& text, double left, double right,
                       double font = kFont)
{
    const double half = textWidth(text, font) / 2;
    std::string anchor = "middle";
    // A text 60 px wide at x 10 would begin at -20; with left at 2 it is moved to x 2 and anchored
    // at its start. A text too wide for both sides keeps to the left one, which is tested first.
    if (x - half < left) {
        x = left;
        anchor = "start";
    } else if (x + half > right) {
        x = right;
        anchor = "end";
    }
    return "    <text class=\"" + cls + "\" x=\"" + fixed(x) + "\" y=\"" + fixed(y) + "\" text-anchor=\"" + anchor +
           "\">" + xmlText(text) + "</text>\n";
}

struct LegendItem {
    std::string swatch; // the drawing, at (0, 0) of its row, 14 px wide
    std::string text;
};

// Swatches reach up from y 0, since legend() puts both the swatch and its text on the row's
// baseline. They use the same classes as the drawing, so a change of colour in the style reaches
// the legend too.
std::vector<LegendItem> legendItems()
{
    auto box = [](const std::string& cls) {
        return "<rect class=\"swatch " + cls + "\" x=\"0\" y=\"-9\" width=\"14\" height=\"10\"/>";
    };
    auto tick = [](const std::string& cls) {
        return "<line class=\"" + cls + "\" x1=\"7\" y1=\"-8\" x2=\"7\" y2=\"0\"/>";
    };
    return {
        {box("ok"), "call (named where the name fits)"},
        {box("failed"), "failed call"},
        {box("merged ok"), "calls too short to draw apart"},
        {box("merged failed"), "the same, some failed"},
        {tick("tick"), "RSM operation"},
        {tick("tick failed"), "failed RSM operation"},
        {"<path class=\"break\" d=\"M3 1 L7 -9 M8 1 L12 -9\"/>", "time without calls, left out"},
    };
}

// The legend, laid out in rows that fit the width; its height in rows.
std::string legend(int& rows)
{
    std::string svg = "  <g class=\"legend\">\n";
    double x = 4;
    rows = 1;
    for (const LegendItem& item : legendItems()) {
        // The swatch's 14 px, 5 px of space, the text, and 16 px before the next item; the text's
        // offset of 19 below is the first two together.
        const double width = 14 + 5 + textWidth(item.text, kFont) + 16;
        if (x + width > kWidth - 4) {
            x = 4;
            ++rows;
        }
        const double y = kLegendY + (rows - 1) * kLegendRow;
        svg += "    <g transform=\"translate(" + fixed(x) + " " + fixed(y) + ")\">" + item.swatch + "</g>";
        svg += "<text class=\"label\" x=\"" + fixed(x + 19) + "\" y=\"" + fixed(y) + "\">" + xmlText(item.text) +
               "</text>\n";
        x += width;
    }
    svg += "  </g>\n";
    return svg;
}

// The vertical layout depends on how many rows the legend wraps into, so the rows are counted by
// laying it out and dropping the text.
int legendRows()
{
    // The legend's texts are fixed: it is laid out once.
    static const int rows = [] {
        int laidOut = 0;
        legend(laidOut);
        return laidOut;
    }();
    return rows;
}

// Two legend rows give 34 + 18 + 14 = 66 for the axis and 102 for the lanes. The 36 px between
// them hold the date row and the time row.
int axisTop() { return kLegendY + (legendRows() - 1) * kLegendRow + 14; } // the date row's top
int lanesTop() { return axisTop() + 36; }

} // namespace

// Fixes the axis and the lanes before any call is drawn, so the plan must already have seen all
// the calls. Then add() places each call in its thread's lane, and finish() puts the picture
// together.
SvgTimeline::SvgTimeline(const TimelinePlan& plan) : axis_(plan.range(), plan.gaps(), kPlotWidth), range_(plan.range())
{
    std::vector<std::uint32_t> threads = plan.threadsInOrder();
    threads_ = static_cast<std::uint32_t>(threads.size());
    for (size_t i = 0; i < threads.size(); ++i) {
        // Threads get a lane each while they fit. With one thread more than kMaxLanes, the last
        // lane is shared by two, so a shared lane counts at least 2 threads, which is how add()
        // knows it.
        if (i < kMaxLanes - 1 || threads.size() <= kMaxLanes) {
            Lane lane;
            lane.thread = threads[i];
            // One entry per pixel, plus one for a step that falls exactly on the plot's right
            // edge.
            lane.ticks.resize(kPlotWidth + 1);
            lanes_.push_back(std::move(lane));
        } else if (i == kMaxLanes - 1) {
            Lane shared;
            shared.thread = threads[i];
            shared.threads = static_cast<std::uint32_t>(threads.size() - i);
            shared.columns.resize(kPlotWidth / kMergeWidth + 1);
            shared.ticks.resize(kPlotWidth + 1);
            lanes_.push_back(std::move(shared));
        }
        // Threads past the shared lane's first one make no lane of their own; the min sends them
        // all to the last.
        laneOf_[threads[i]] = std::min(i, lanes_.size() - 1);
    }
}

std::string SvgTimeline::callTitle(const OneCall& call)
{
    std::string title = call.entry + " [" + std::to_string(call.thread) + "] " + clockText(call.start) + ", " +
                        std::to_string(call.duration) + " ms";
    if (call.session) title += ", session " + std::to_string(*call.session);
    if (call.volume) title += ", volume " + *call.volume;
    if (call.result) title += ", result " + std::to_string(*call.result);
    if (call.failed) title += ", failed";
    // Escaped here as a whole, so callers put the title into the SVG as it is; escaping it again
    // would show the escapes.
    return xmlText(title);
}

double SvgTimeline::laneTop(size_t index) const { return lanesTop() + static_cast<double>(index) * kLaneHeight; }

// Counts the call in the column where it starts, whatever its length. The columns have a fixed
// number, so calls that come in no order need no sorting and no memory of their own.
void SvgTimeline::addToColumns(Lane& lane, const Call& call, double x0)
{
    // Only the shared lane has columns from the start; another lane gets them with its first call
    // out of order.
    if (lane.columns.empty()) lane.columns.resize(kPlotWidth / kMergeWidth + 1);
    Column& column = lane.columns[std::min(lane.columns.size() - 1, static_cast<size_t>(x0) / kMergeWidth)];
    // The column's first time holds no real time yet, so the first call sets it before the min
    // below can compare with it.
    if (column.calls == 0) column.first = call.start;
    column.first = std::min(column.first, call.start);
    column.last = std::max(column.last, call.end);
    ++column.calls;
    column.failed += call.failed;
}

// Draws one bar, for a run closed by add(), for one still open in finish(), or for one that
// finish() builds from columns. A run holds either a single call in one, a ready title, or only
// counts, and the title is chosen accordingly.
std::string SvgTimeline::runBar(const Run& run, size_t index) const
{
    const double y = laneTop(index) + 4;
    // A very short call at the right edge is moved left, so that a bar of the least width still
    // ends inside the plot.
    const double x0 = std::min(run.x0, static_cast<double>(kPlotWidth - kMergeWidth));
    const double width = std::max(run.x1 - x0, static_cast<double>(kMergeWidth));
    std::string kind = std::string(run.calls > 1 ? "merged " : "") + (run.failed ? "failed" : "ok");
    std::string title = run.one ? callTitle(*run.one) : run.title;
    if (run.calls > 1) {
        title = std::to_string(run.calls) + " calls, " + clockText(run.first) + " to " + clockText(run.last);
        if (run.failed) title += ", " + std::to_string(run.failed) + " failed";
    }
    std::string svg = "    <rect class=\"bar " + kind + "\" x=\"" + fixed(kLeft + x0) + "\" y=\"" + fixed(y) +
                      "\" width=\"" + fixed(width) + "\" height=\"" + std::to_string(kBarHeight) + "\"><title>" +
                      title + "</title></rect>\n";
    // The entry point's name inside its bar, without "rsm" if only that fits.
    if (run.calls == 1 && run.one && !run.one->entry.empty()) {
        std::string name = run.one->entry;
        if (textWidth(name, kNameFont) + 6 > width && name.rfind("rsm", 0) == 0) name = name.substr(3);
        if (textWidth(name, kNameFont) + 6 <= width)
            svg += "    <text class=\"name\" x=\"" + fixed(kLeft + x0 + 3) + "\" y=\"" + fixed(y + kBarHeight - 2.5) +
                   "\">" + xmlText(name) + "</text>\n";
    } else if (std::string count = "\xd7" + std::to_string(run.calls); textWidth(count, kNameFont) + 6 <= width) {
        svg += "    <text class=\"name\" x=\"" + fixed(kLeft + x0 + 3) + "\" y=\"" + fixed(y + kBarHeight - 2.5) +
               "\">" + xmlText(count) + "</text>\n";
    }
    return svg;
}

void SvgTimeline::add(const Call& call)
{
    auto found = laneOf_.find(call.thread);
    // A thread the plan never saw has no lane. Its call is left out before the counters change, so
    // the heading counts only calls that were placed.
    if (found == laneOf_.end()) return;
    const size_t index = found->second;
    Lane& lane = lanes_[index];
    ++calls_;
    failed_ += call.failed;
    const double x0 = axis_.x(call.start);
    // The same exclusive end as in TimelinePlan::add, so a call within one millisecond still
    // covers time on the axis.
    const double x1 = axis_.x(std::max(call.end, call.start) + 1);
    for (const Step& step : call.steps) {
        if (step.kind != Step::Kind::Rsm) continue;
        auto& tick = lane.ticks[static_cast<size_t>(axis_.x(step.time))];
        // 2 marks a failure, 1 a success. The max keeps a failure visible when steps share a
        // pixel, in whichever order they come.
        tick = std::max<std::uint8_t>(tick, step.failed() ? 2 : 1);
    }
    // The shared lane, and a call that comes before the bar being made
    // (files read out of time order), go by position alone.
    if (lane.threads > 1 || (lane.run && x0 < lane.run->x0)) {
        addToColumns(lane, call, x0);
        return;
    }
    // A call joins the bar being made when it cannot be drawn apart from
    // it: it overlaps it, or both are too narrow to show alone and touch.
    const auto narrow = [](double from, double to) { return to - from < kMergeWidth; };
    // A wide call from 119 joins a bar from 100 to 120, but one from 119.8 gets its own, as half a
    // pixel of overlap is let pass. Narrow calls are compared with the bar's drawn edge, at least
    // kMergeWidth from its start. A bar that already holds several calls takes in touching narrow
    // ones however wide it has grown.
    const bool joins = lane.run && (x0 < lane.run->x1 - 0.5 ||
                                    (narrow(x0, x1) && (lane.run->calls > 1 || narrow(lane.run->x0, lane.run->x1)) &&
                                     x0 <= std::max(lane.run->x1, lane.run->x0 + kMergeWidth)));
    if (joins) {
        Run& run = *lane.run;
        // Only the right end can move: calls that start before the bar were sent to the columns
        // above.
        run.x1 = std::max(run.x1, x1);
        ++run.calls;
        run.failed += call.failed;
        run.first = std::min(run.first, call.start);
        run.last = std::max(run.last, call.end);
        // The bar no longer stands for one call, so it loses its name and details and shows a
        // count instead.
        run.one.reset();
        return;
    }
    // The finished bar is kept as SVG text, so memory grows with the bars drawn and not with the
    // calls.
    if (lane.run) lane.bars += runBar(*lane.run, index);
    // The values follow the order of Run's fields; the empty title at the end is filled only for
    // runs built from columns.
    lane.run = Run{x0,
                   x1,
                   1,
                   call.failed ? 1u : 0u,
                   call.start,
                   call.end,
                   OneCall{call.entry, call.thread, call.start, call.duration(), call.session, call.volume, call.result,
                           call.failed},
                   {}};
}

// Puts the picture together from top to bottom. SVG paints later elements over earlier ones, so
// the order matters: lane backgrounds, grid lines, bars, ticks, then the breaks. It changes no
// state, and a bar still open is drawn but stays open.
std::string SvgTimeline::finish() const
{
    int rows = 0;
    const std::string legendSvg = legend(rows);
    const int top = axisTop();
    const int dateY = top + 10;
    const int timeY = top + 24;
    const int lanesAt = lanesTop();
    const int lanesEnd = lanesAt + static_cast<int>(lanes_.size()) * kLaneHeight;
    const bool anyBreak = !axis_.breaks().empty();
    const int breakY = lanesEnd + 14;
    // With breaks, their lengths take a row under the lanes, and the axis title moves 14 px
    // further down.
    const int axisTitleY = lanesEnd + (anyBreak ? 32 : 18);
    const int height = axisTitleY + 10;
    const Span range = range_;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " + std::to_string(height) +
           "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    // The rules with two classes outrank those with one, so merged bars get their paler colours
    // although they also carry ok or failed. The class names are repeated in legendItems() and
    // runBar() and must stay the same there.
    svg += "  <style>.ok{fill:#3f74c9}.failed{fill:#d7402a}.merged.ok{fill:#8fb0e3}.merged.failed{fill:#eb9a8c}"
           ".tick{stroke:#333;stroke-width:1}.tick.failed{stroke:#d7402a}.grid{stroke:#ddd}.label{fill:#222}"
           ".title{fill:#222;font-weight:bold}.name{fill:#fff;font-size:10px}.lanebg{fill:#f6f6f6}"
           ".break{stroke:#777;stroke-width:1.5;fill:none}.gap{fill:#e4e4e4}.axis-title{fill:#555}</style>\n";
    svg += "  <rect x=\"0\" y=\"0\" width=\"" + std::to_string(kWidth) + "\" height=\"" + std::to_string(height) +
           "\" fill=\"#fff\"/>\n";
    // The range's end is exclusive, so its last millisecond is one less.
    std::string heading = "ravidevi trace, " + timeText(range.from) + " to " + timeText(range.to - 1) + ": " +
                          std::to_string(calls_) + (calls_ == 1 ? " call" : " calls") + " (" + std::to_string(failed_) +
                          " failed) on " + std::to_string(threads_) + (threads_ == 1 ? " thread" : " threads");
    svg += "  <title>" + xmlText(heading) + "</title>\n";
    svg += "  <text class=\"title\" x=\"4\" y=\"" + std::to_string(kTitleY) + "\">" + xmlText(heading) + "</text>\n";
    svg += legendSvg;

    // Lane backgrounds, every other lane, so that a bar's lane shows.
    for (size_t index = 0; index < lanes_.size(); index += 2)
        svg += "  <rect class=\"lanebg\" x=\"" + std::to_string(kLeft) + "\" y=\"" + fixed(laneTop(index)) +
               "\" width=\"" + std::to_string(kPlotWidth) + "\" height=\"" + std::to_string(kLaneHeight) + "\"/>\n";

    // The axis: the date where it changes, the time of day at round steps.
    svg += "  <g class=\"axis\">\n";
    // Far to the left, so that the first date passes the test for space.
    double dateEnd = -1e9;
    for (const TimeAxis::Tick& tick : axis_.ticks()) {
        const std::string at = fixed(kLeft + tick.x);
        svg += "    <line class=\"grid\" x1=\"" + at + "\" y1=\"" + std::to_string(timeY + 3) + "\" x2=\"" + at +
               "\" y2=\"" + std::to_string(lanesEnd) + "\"/>\n";
        if (!tick.label.empty()) svg += placedText("label", kLeft + tick.x, timeY, tick.label, 2, kWidth - 2);
        // A date is left out when it would begin within 8 px of the one before. After a date
        // ending at 200, one 60 px wide centred on 235 would begin at 205 and is dropped; its grid
        // line and time remain.
        if (!tick.date.empty() && kLeft + tick.x - textWidth(tick.date, kFont) / 2 > dateEnd + 8) {
            svg += placedText("label", kLeft + tick.x, dateY, tick.date, 2, kWidth - 2);
            dateEnd = kLeft + tick.x + textWidth(tick.date, kFont) / 2;
        }
    }
    svg += "  </g>\n";

    for (size_t index = 0; index < lanes_.size(); ++index) {
        const Lane& lane = lanes_[index];
        const double y = laneTop(index);
        svg += "  <g class=\"lane\" data-thread=\"" + std::to_string(lane.thread) + "\">\n";
        std::string label =
            lane.threads > 1 ? std::to_string(lane.threads) + " more threads" : "thread " + std::to_string(lane.thread);
        svg += "    <text class=\"label\" x=\"4\" y=\"" + fixed(y + 15) + "\">" + xmlText(label) + "</text>\n";
        svg += lane.bars;
        // add() writes a bar only when the next one begins, so a lane's last bar is still waiting
        // here.
        if (lane.run) svg += runBar(*lane.run, index);
        // Runs of neighbouring columns become one bar each.
        for (size_t c = 0; c < lane.columns.size();) {
            if (lane.columns[c].calls == 0) {
                ++c;
                continue;
            }
            const size_t first = c;
            Run run;
            run.first = lane.columns[c].first;
            // A run ends where the columns start or stop holding failed
            // calls, so that the failures show where they are.
            const bool failing = lane.columns[c].failed != 0;
            // Columns holding 1, 2, 0 and 3 calls give a bar of 3 calls, a space, and another bar
            // of 3. If only the second held a failure, the first two would be separate bars.
            for (; c < lane.columns.size() && lane.columns[c].calls != 0 && (lane.columns[c].failed != 0) == failing;
                 ++c) {
                run.calls += lane.columns[c].calls;
                run.failed += lane.columns[c].failed;
                run.first = std::min(run.first, lane.columns[c].first);
                run.last = std::max(run.last, lane.columns[c].last);
            }
            run.x0 = static_cast<double>(first * kMergeWidth);
            // The extra last column reaches past the plot, so the run's end is cut to the plot's
            // width.
            run.x1 = std::min<double>(static_cast<double>(c * kMergeWidth), kPlotWidth);
            // Columns keep only counts and times, so a single call's title can give no more than
            // these. For several calls runBar() writes the title itself.
            if (run.calls == 1)
                run.title =
                    "1 call, " + clockText(run.first) + " to " + clockText(run.last) + (run.failed ? ", failed" : "");
            svg += runBar(run, index);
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

    // The breaks: a white band across the lanes with two slanted strokes.
    double breakLabelEnd = -1e9;
    // Drawn after the lanes, so the band covers the backgrounds and grid lines beneath it. It is 2
    // px narrower than its piece on each side, and the strokes slant through 4 px at its two
    // edges.
    for (const TimeAxis::Piece& piece : axis_.pieces()) {
        if (!piece.isBreak) continue;
        const double x = kLeft + piece.x;
        const std::string length = lengthText(piece.time.length());
        const std::string title = xmlText(length + " without calls, left out: " + clockText(piece.time.from) + " to " +
                                          clockText(piece.time.to));
        svg += "  <g class=\"gap\"><title>" + title + "</title>";
        svg += "<rect class=\"gap\" x=\"" + fixed(x + 2) + "\" y=\"" + std::to_string(timeY + 3) + "\" width=\"" +
               fixed(piece.width - 4) + "\" height=\"" + std::to_string(lanesEnd - timeY - 3) + "\"/>";
        svg += "<path class=\"break\" d=\"M" + fixed(x + 2) + " " + std::to_string(lanesEnd) + " L" + fixed(x + 6) +
               " " + std::to_string(timeY + 3) + " M" + fixed(x + piece.width - 6) + " " + std::to_string(lanesEnd) +
               " L" + fixed(x + piece.width - 2) + " " + std::to_string(timeY + 3) + "\"/></g>\n";
        // Neighbouring breaks can be narrower than their labels, so a label is left out unless it
        // begins more than 6 px after the last one. The length can still be read in the band's
        // title.
        if (x + piece.width / 2 - textWidth(length, kFont) / 2 > breakLabelEnd + 6) {
            svg += placedText("label", x + piece.width / 2, breakY, length, 2, kWidth - 2);
            breakLabelEnd = x + piece.width / 2 + textWidth(length, kFont) / 2;
        }
    }

    std::string axisTitle = "time of day, as the trace writes it (local time)";
    if (anyBreak) axisTitle += "; the numbers under the lanes say how long each break lasted";
    svg += placedText("axis-title", kLeft + kPlotWidth / 2.0, axisTitleY, axisTitle, 2, kWidth - 2);
    svg += "</svg>\n";
    return svg;
}

} // namespace rsmhost::trace

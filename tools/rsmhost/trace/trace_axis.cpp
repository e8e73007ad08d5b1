#include "trace_axis.h"

#include <algorithm>
#include <cstdio>

namespace rsmhost::trace {

namespace {

constexpr Millis kSecond = 1000;
constexpr Millis kMinute = 60 * kSecond;
constexpr Millis kHour = 60 * kMinute;
constexpr Millis kDay = 24 * kHour;

Millis dayOf(Millis time) { return time >= 0 ? time / kDay : (time - kDay + 1) / kDay; }

Millis firstMultiple(Millis from, Millis step)
{
    Millis q = from >= 0 ? (from + step - 1) / step : from / step;
    return q * step;
}

} // namespace

double textWidth(std::string_view text, double fontSize)
{
    // Sans-serif digits and most letters are about 0.55 to 0.65 em wide.
    return static_cast<double>(text.size()) * fontSize * 0.65;
}

const std::vector<Millis>& tickSteps()
{
    static const std::vector<Millis> steps = [] {
        std::vector<Millis> made = {
            1,         2,           5,           10,           20,           50,           100,
            200,       500,         kSecond,     2 * kSecond,  5 * kSecond,  10 * kSecond, 20 * kSecond,
            kMinute,   2 * kMinute, 5 * kMinute, 10 * kMinute, 20 * kMinute, kHour,        2 * kHour,
            3 * kHour, 6 * kHour,   12 * kHour};
        for (Millis days = 1; days <= 100'000; days *= 10)
            for (Millis factor : {1, 2, 5})
                made.push_back(factor * days * kDay);
        return made;
    }();
    return steps;
}

std::string tickLabel(Millis time, Millis step)
{
    std::string full = timeText(time); // "YYYY-MM-DD HH:MM:SS.mmm"
    if (step % kDay == 0) return full.substr(0, 10);
    if (step % kMinute == 0) return full.substr(11, 5);
    if (step % kSecond == 0) return full.substr(11, 8);
    if (step % 100 == 0) return full.substr(11, 10);
    if (step % 10 == 0) return full.substr(11, 11);
    return full.substr(11);
}

std::string lengthText(Millis ms)
{
    char text[48];
    if (ms < kSecond)
        std::snprintf(text, sizeof text, "%lld ms", static_cast<long long>(ms));
    else if (ms < 10 * kSecond)
        std::snprintf(text, sizeof text, "%.2g s", static_cast<double>(ms) / 1000);
    else if (ms < kMinute)
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>((ms + 500) / kSecond));
    else if (ms < kHour)
        std::snprintf(text, sizeof text, "%lld min %lld s", static_cast<long long>(ms / kMinute),
                      static_cast<long long>(ms % kMinute / kSecond));
    else if (ms < kDay)
        std::snprintf(text, sizeof text, "%lld h %lld min", static_cast<long long>(ms / kHour),
                      static_cast<long long>(ms % kHour / kMinute));
    else
        std::snprintf(text, sizeof text, "%lld d %lld h", static_cast<long long>(ms / kDay),
                      static_cast<long long>(ms % kDay / kHour));
    return text;
}

TimeAxis::TimeAxis(Span range, const std::vector<Span>& gaps, double width) : range_(range), width_(width)
{
    if (range_.to <= range_.from) range_.to = range_.from + 1;

    // The longest gaps first: each is left out while it is long against
    // the time that the axis shows without it.
    std::vector<Span> longest;
    for (const Span& gap : gaps)
        if (gap.length() >= kMinBreak && gap.from >= range_.from && gap.to <= range_.to) longest.push_back(gap);
    std::sort(longest.begin(), longest.end(), [](const Span& a, const Span& b) {
        return a.length() != b.length() ? a.length() > b.length() : a.from < b.from;
    });
    std::vector<Span> cut;
    Millis shown = range_.length();
    for (const Span& gap : longest) {
        if (cut.size() == kMaxBreaks) break;
        if (static_cast<double>(gap.length()) < kBreakShare * static_cast<double>(shown - gap.length())) break;
        cut.push_back(gap);
        shown -= gap.length();
    }
    std::sort(cut.begin(), cut.end(), [](const Span& a, const Span& b) { return a.from < b.from; });

    const double drawn = width_ - kBreakWidth * static_cast<double>(cut.size());
    scale_ = drawn / static_cast<double>(shown);
    if (scale_ > kMaxPixelsPerMs) {
        // A short trace: the axis shows more time than the calls took, on
        // its right.
        scale_ = kMaxPixelsPerMs;
    }

    Millis at = range_.from;
    double x = 0;
    for (const Span& gap : cut) {
        pieces_.push_back({{at, gap.from}, x, static_cast<double>(gap.from - at) * scale_, false});
        x += pieces_.back().width;
        pieces_.push_back({gap, x, kBreakWidth, true});
        x += kBreakWidth;
        at = gap.to;
    }
    const double rest = width_ - x;
    Millis end = std::max(range_.to, at + static_cast<Millis>(rest / scale_ + 0.5));
    pieces_.push_back({{at, end}, x, rest, false});
    range_.to = end;

    // The shortest step whose labels stand clear of each other, with no
    // more than a dozen or so ticks.
    for (Millis step : tickSteps()) {
        step_ = step;
        const double room = std::max(kMinTickSpacing, textWidth(tickLabel(range_.from, step), kFontSize) + kLabelGap);
        if (static_cast<double>(step) * scale_ >= room) break;
    }
}

double TimeAxis::x(Millis time) const
{
    if (time <= range_.from) return 0;
    if (time >= range_.to) return width_;
    auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), time,
                                  [](Millis t, const Piece& p) { return t < p.time.from; });
    if (piece != pieces_.begin()) --piece;
    const double share = static_cast<double>(time - piece->time.from) / static_cast<double>(piece->time.length());
    return std::min(width_, piece->x + share * piece->width);
}

std::vector<Span> TimeAxis::breaks() const
{
    std::vector<Span> spans;
    for (const Piece& piece : pieces_)
        if (piece.isBreak) spans.push_back(piece.time);
    return spans;
}

std::vector<TimeAxis::Tick> TimeAxis::ticks() const
{
    std::vector<Tick> ticks;
    double labelEnd = -1e9;
    Millis lastDay = dayOf(range_.from);
    bool firstLabel = true;
    for (const Piece& piece : pieces_) {
        if (piece.isBreak) continue;
        for (Millis t = firstMultiple(piece.time.from, step_); t <= piece.time.to; t += step_) {
            Tick tick{t, x(t), tickLabel(t, step_), {}};
            const double half = textWidth(tick.label, kFontSize) / 2;
            if (tick.x - half < labelEnd + kLabelGap) {
                tick.label.clear();
            } else {
                labelEnd = tick.x + half;
                const bool dayLabels = step_ % kDay == 0;
                if (!dayLabels && (firstLabel || dayOf(t) != lastDay)) tick.date = timeText(t).substr(0, 10);
                lastDay = dayOf(t);
                firstLabel = false;
            }
            ticks.push_back(std::move(tick));
        }
    }
    return ticks;
}

} // namespace rsmhost::trace

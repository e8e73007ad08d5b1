// The timeline's time axis: a scale in pixels per millisecond, broken where
// long stretches without calls would squeeze the work into a corner, and
// ticks at round steps labelled without needless digits.
#pragma once

#include "trace_plan.h"

#include <string>
#include <vector>

namespace rsmhost::trace {

// How wide a text of this many characters is drawn at a font size, taken
// generously, so that what fits by this measure fits on the page.
double textWidth(std::string_view text, double fontSize);

// The tick steps, shortest first: 1, 2 and 5 times a power of ten of
// milliseconds, of seconds and of minutes, each below the next unit; then
// hours that divide a day, and days.
const std::vector<Millis>& tickSteps();

// "HH:MM" for steps of whole minutes, "HH:MM:SS" for whole seconds,
// "HH:MM:SS.m" to ".mmm" as the step needs, "YYYY-MM-DD" for whole days.
std::string tickLabel(Millis time, Millis step);

// A length of time said shortly: "850 ms", "12.3 s", "4 min 10 s", "2 h 5 min".
std::string lengthText(Millis ms);

class TimeAxis {
  public:
    struct Piece {
        Span time;
        double x = 0; // where time.from lies
        double width = 0;
        bool isBreak = false;
    };
    struct Tick {
        Millis time;
        double x;
        std::string label; // empty where it would crowd the one before
        std::string date;  // the date, where it changes
    };

    // The axis of width pixels over range, with breaks at those of the gaps
    // that are long enough to be worth leaving out.
    TimeAxis(Span range, const std::vector<Span>& gaps, double width);

    double x(Millis time) const;
    double width() const { return width_; }
    double pixelsPerMs() const { return scale_; }
    Span range() const { return range_; }
    const std::vector<Piece>& pieces() const { return pieces_; }
    std::vector<Span> breaks() const;

    Millis step() const { return step_; }
    std::vector<Tick> ticks() const;

    static constexpr double kMaxPixelsPerMs = 20; // one short call never fills the axis
    static constexpr double kBreakWidth = 18;
    static constexpr size_t kMaxBreaks = 8;
    static constexpr Millis kMinBreak = 50;    // ms
    static constexpr double kBreakShare = 0.2; // of the time shown without it
    static constexpr double kFontSize = 11;
    static constexpr double kLabelGap = 12;       // pixels between labels
    static constexpr double kMinTickSpacing = 80; // pixels between ticks

  private:
    std::vector<Piece> pieces_;
    Span range_;
    double width_;
    double scale_ = 1;
    Millis step_ = 1;
};

} // namespace rsmhost::trace

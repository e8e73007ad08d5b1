// The timeline picture's layout decisions: the axis's steps and labels, the
// breaks at long stretches without calls, the lanes' order and folding, the
// narrowest and the widest bars, and every text inside the picture.
#include "trace_svg.h"
#include "xml_check.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace rsmhost::trace;

constexpr Millis kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;

// Reads a date with or without a time of day; the midnight test passes a bare date and expects the
// tick labelled 00:00:00.
Millis at(const char* text) { return parseTime(text).value(); }

// Fields not set here keep the defaults of Call, so these calls have no result code. The end may
// equal the start, which gives a call of no measurable time.
Call call(std::uint32_t thread, Millis start, Millis end, const char* entry = "rsmDismount", bool failed = false)
{
    Call made;
    made.entry = entry;
    made.thread = thread;
    made.start = start;
    made.end = end;
    made.failed = failed;
    return made;
}

struct Picture {
    std::string svg;
    size_t lanes = 0;
    // Starts as one millisecond over one pixel; draw returns a Picture that carries the timeline's
    // own axis instead.
    TimeAxis axis{{0, 1}, {}, 1};
};

// Runs the two passes a timeline needs: the plan sees every call first, then the timeline built
// from that plan gets the same calls again in the same order.
Picture draw(const std::vector<Call>& calls)
{
    TimelinePlan plan;
    for (const Call& c : calls)
        plan.add(c);
    SvgTimeline timeline(plan);
    for (const Call& c : calls)
        timeline.add(c);
    // A braced list is evaluated from left to right, so finish has run before the lane count and
    // the axis are read.
    return {timeline.finish(), timeline.laneCount(), timeline.axis()};
}

// Gives the first match in the text, so a whole picture yields the attribute of its outermost tag.
// The space before the name keeps "x" from matching inside a longer name such as "rx". A missing
// attribute gives -1e9, far below any real coordinate.
double number(const std::string& text, const char* name)
{
    std::smatch m;
    std::regex pattern(std::string(" ") + name + "=\"([-0-9.]+)\"");
    return std::regex_search(text, m, pattern) ? std::stod(m[1]) : -1e9;
}

struct Bar {
    std::string cls;
    double x, width;
    std::string title;
};

std::vector<Bar> bars(const std::string& svg)
{
    std::vector<Bar> found;
    // The raw string needs its own delimiter because the pattern itself contains a parenthesis
    // followed by a quote. The captured class is what follows "bar ", for example "merged ok", and
    // the title must come directly after the rectangle.
    std::regex pattern(R"re(<rect class="bar ([a-z ]+)"([^>]*)><title>([^<]*)</title>)re");
    for (std::sregex_iterator it(svg.begin(), svg.end(), pattern), end; it != end; ++it)
        found.push_back({(*it)[1], number((*it)[2], "x"), number((*it)[2], "width"), (*it)[3]});
    return found;
}

// Each tick of a one-piece axis from `from`, its span over 1000 pixels.
TimeAxis plainAxis(Millis from, Millis span) { return TimeAxis({from, from + span}, {}, 1000); }

TEST(TimelineAxis, StepsAreRoundUnitsAndTheirLabelsCarryNoNeedlessDigits)
{
    struct Case {
        Millis span;
        Millis step;
        const char* firstLabel;
    };
    const Millis from = at("2026-03-04 10:00:00");
    // The last case works out as follows: 2026-03-04 is day 20516 since 1970-01-01, and the next
    // multiple of five is 20520, which is 2026-03-08.
    for (const Case& c : std::vector<Case>{
             {10, 5, "10:00:00.000"},             // a short trace shows 50 ms at least
             {kSecond, 100, "10:00:00.0"},        // tenths
             {10 * kSecond, kSecond, "10:00:00"}, // whole seconds
             {100 * kMinute, 10 * kMinute, "10:00"},
             {kDay, 2 * kHour, "10:00"},
             {30 * kDay, 5 * kDay, "2026-03-08"}, // days counted from 1970-01-01
         }) {
        SCOPED_TRACE(c.span);
        TimeAxis axis = plainAxis(from, c.span);
        EXPECT_EQ(axis.step(), c.step);
        auto ticks = axis.ticks();
        // Stops the test here, since front on an empty list is undefined.
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(ticks.front().label, c.firstLabel);
        // Ticks lie on multiples of the step itself, not at offsets from the axis's start.
        for (const auto& tick : ticks)
            EXPECT_EQ(tick.time % c.step, 0);
    }
    // Every step is 1, 2 or 5 times a power of ten of its unit, or hours
    // that divide a day.
    for (Millis step : tickSteps()) {
        // Picks the largest unit that divides the step: 7,200,000 ms counts as 2 hours, while 500
        // ms stays 500 single milliseconds.
        Millis unit = step % kDay == 0      ? kDay
                      : step % kHour == 0   ? kHour
                      : step % kMinute == 0 ? kMinute
                      : step % kSecond == 0 ? kSecond
                                            : 1;
        Millis n = step / unit;
        // Hours follow their own rule, since a step of 6 hours divides a day but is not 1, 2 or 5
        // times a power of ten.
        if (unit == kHour) {
            EXPECT_EQ(24 % n, 0) << step;
            continue;
        }
        // Strips the power of ten, so 10 minutes leaves 1 and 500 ms leaves 5. The loop ends only
        // for a step other than zero.
        while (n % 10 == 0)
            n /= 10;
        EXPECT_TRUE(n == 1 || n == 2 || n == 5) << step;
    }
}

TEST(TimelineAxis, TheDateStandsAtTheStartAndWhereMidnightPasses)
{
    TimeAxis axis({at("2026-03-04 23:58:30"), at("2026-03-05 00:01:30")}, {}, 1000);
    std::vector<std::string> dates;
    std::string midnight;
    for (const auto& tick : axis.ticks()) {
        if (!tick.date.empty()) dates.push_back(tick.date);
        // Without a tick exactly at midnight this text stays empty and the comparison below fails.
        if (tick.time == at("2026-03-05")) midnight = tick.label + " " + tick.date;
    }
    EXPECT_EQ(dates, (std::vector<std::string>{"2026-03-04", "2026-03-05"}));
    EXPECT_EQ(midnight, "00:00:00 2026-03-05");
}

TEST(TimelineAxis, ALongStretchWithoutCallsBecomesABreakAndTheWorkKeepsTheWidth)
{
    // Work from 0 to 2 s and from 14 to 16 s: the 12 s between are left out.
    std::vector<Call> calls;
    // The two stretches are added alternately, so the plan gets its calls out of time order.
    for (Millis t = 0; t < 2000; t += 100) {
        calls.push_back(call(1, t, t + 50));
        calls.push_back(call(1, 14000 + t, 14000 + t + 50));
    }
    Picture picture = draw(calls);
    ASSERT_EQ(picture.axis.breaks().size(), 1u);
    Span gap = picture.axis.breaks()[0];
    // The last call of the first stretch runs from 1900 to 1950, and a call occupies its end
    // millisecond too, so the gap starts at 1951.
    EXPECT_EQ(gap, (Span{1951, 14000}));
    EXPECT_NEAR(picture.axis.x(gap.to) - picture.axis.x(gap.from), TimeAxis::kBreakWidth, 0.01);
    EXPECT_GT(picture.axis.x(1951), 450); // the first half of the work fills about half
    // The break is labelled with its rounded length: 14000 - 1951 is 12049 ms.
    EXPECT_NE(picture.svg.find("12 s"), std::string::npos);
    EXPECT_EQ(xmlProblem(picture.svg), "");

    // Calls spread evenly over 100 minutes leave nothing out; nor does a
    // pause that is short against the work around it.
    std::vector<Call> even;
    for (Millis t = 0; t < 100 * kMinute; t += 30 * kSecond)
        even.push_back(call(1, t, t + 40));
    EXPECT_TRUE(draw(even).axis.breaks().empty());
    EXPECT_TRUE(draw({call(1, 0, 900), call(1, 1000, 1900)}).axis.breaks().empty());
}

TEST(TimelinePlan, KeepsTheLongestGapsWithinBoundedMemory)
{
    TimelinePlan plan;
    // Call i occupies 3 + i % 9 ms of its 12, which leaves 9 ms down to 1 ms before the next one.
    for (Millis i = 0; i < 50'000; ++i) // gaps of 1 to 9 ms between short calls
        plan.add(call(static_cast<std::uint32_t>(i % 7), i * 12, i * 12 + 2 + i % 9));
    // Starts at 660,000 ms, about a minute after the short calls, so its gap must survive however
    // many small ones are dropped.
    plan.add(call(3, 50'000 * 12 + 60'000, 50'000 * 12 + 60'010));
    std::vector<Span> gaps = plan.gaps();
    EXPECT_LE(gaps.size(), TimelinePlan::kMaxBusySpans);
    ASSERT_FALSE(gaps.empty());
    auto longest = std::max_element(gaps.begin(), gaps.end(),
                                    [](const Span& a, const Span& b) { return a.length() < b.length(); });
    EXPECT_EQ(longest->to, 50'000 * 12 + 60'000);
    // The range ends one past the last call's end at 660,010.
    EXPECT_EQ(plan.range(), (Span{0, 50'000 * 12 + 60'011}));
}

TEST(TimelineLanes, FollowTheFirstCallsAndFoldBeyondTheLimit)
{
    // Thread 30 is seen first, but thread 10 called first.
    Picture three = draw({call(30, 500, 600), call(20, 550, 560), call(10, 100, 200), call(30, 700, 800)});
    std::vector<std::string> order;
    std::regex lane(R"re(<g class="lane" data-thread="(\d+)")re");
    for (std::sregex_iterator it(three.svg.begin(), three.svg.end(), lane), end; it != end; ++it)
        order.push_back((*it)[1]);
    // First starts are 100, 500 and 550 ms; the second call of thread 30 opens no second lane.
    EXPECT_EQ(order, (std::vector<std::string>{"10", "30", "20"}));

    std::vector<Call> calls;
    for (std::uint32_t thread = 0; thread < 65; ++thread)
        calls.push_back(call(1000 + thread, thread * 10, thread * 10 + 5));
    Picture many = draw(calls);
    EXPECT_EQ(many.lanes, SvgTimeline::kMaxLanes);
    // 65 threads less the 42 folded leaves 23 with a lane of their own, while the heading still
    // counts every call and thread.
    EXPECT_NE(many.svg.find(">42 more threads<"), std::string::npos);
    EXPECT_NE(many.svg.find(": 65 calls (0 failed) on 65 threads"), std::string::npos);
    EXPECT_LT(number(many.svg, "height"), 800);
}

TEST(TimelineBars, NoCallFillsTheAxisAndNoneIsTooNarrowToSee)
{
    // One call of a millisecond alone.
    std::vector<Bar> alone = bars(draw({call(1, 5000, 5001, "rsmEjectMedia")}).svg);
    ASSERT_EQ(alone.size(), 1u);
    // A call from 5000 to 5001 occupies two milliseconds, hence the factor; 0.1 allows for
    // rounding in the written numbers.
    EXPECT_LE(alone[0].width, 2 * TimeAxis::kMaxPixelsPerMs + 0.1);

    // A call of no measurable time among calls of minutes.
    std::vector<Bar> mixed = bars(draw({call(1, 0, 10 * kMinute), call(2, 5 * kMinute, 5 * kMinute)}).svg);
    ASSERT_EQ(mixed.size(), 2u);
    for (const Bar& bar : mixed)
        EXPECT_GE(bar.width, SvgTimeline::kMergeWidth);

    // Named where the name fits, in full or without its prefix.
    std::string named = draw({call(1, 0, 3000, "rsmAllocateFromScratch"), call(1, 3000, 3010, "rsmMountMedia"),
                              call(2, 0, 200, "rsmAllocateFromScratch")})
                            .svg;
    EXPECT_NE(named.find(">rsmAllocateFromScratch</text>"), std::string::npos);
    // Ten milliseconds out of about three seconds leave no room for either form of the name. The
    // closing text tag limits the search to labels, so a bar's title does not count.
    EXPECT_EQ(named.find(">rsmMountMedia</text>"), std::string::npos);
    EXPECT_EQ(named.find(">MountMedia</text>"), std::string::npos);
}

TEST(TimelinePicture, EveryTextLiesInsideThePicture)
{
    std::vector<std::vector<Call>> traces;
    // The largest 32-bit thread number gives the longest thread label.
    traces.push_back({call(4294967295u, at("2026-03-04 10:00:00"), at("2026-03-04 10:00:00.001"))});
    std::vector<Call> midnight, long100, many;
    for (int i = 0; i < 60; ++i) {
        midnight.push_back(call(i % 3, at("2026-03-04 23:58:30") + i * 3 * kSecond,
                                at("2026-03-04 23:58:30") + i * 3 * kSecond + 700, "rsmAllocateFromScratch",
                                i % 7 == 0));
        long100.push_back(
            call(1, at("2026-03-04 10:01:29") + i * 100 * kSecond, at("2026-03-04 10:01:29") + i * 100 * kSecond + 5));
    }
    for (std::uint32_t t = 0; t < 65; ++t)
        many.push_back(call(4000000000u + t, t, t + 1));
    traces.push_back(midnight);
    traces.push_back(long100);
    traces.push_back(many);
    for (const auto& calls : traces) {
        std::string svg = draw(calls).svg;
        ASSERT_EQ(xmlProblem(svg), "");
        const double width = number(svg, "width"), height = number(svg, "height");
        std::regex text(
            R"re(<text class="([a-z-]+)" x="([-0-9.]+)" y="([-0-9.]+)"(?: text-anchor="([a-z]+)")?>([^<]*)</text>)re");
        size_t seen = 0;
        for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it, ++seen) {
            // SVG anchors a text at its start when no anchor is given.
            const std::string anchor = (*it)[4].matched ? std::string((*it)[4]) : "start";
            const double x = std::stod((*it)[2]), y = std::stod((*it)[3]);
            const double w = textWidth((*it)[5].str(), (*it)[1] == "name" ? 10 : 11);
            // With x 100 and a width of 30, an end anchor covers 70 to 100 and a middle anchor 85
            // to 115.
            const double left = anchor == "start" ? x : anchor == "end" ? x - w : x - w / 2;
            SCOPED_TRACE((*it)[0].str());
            EXPECT_GE(left, 0);
            EXPECT_LE(left + w, width);
            // y is the text's baseline, so the letters need room above it and a little below.
            EXPECT_GT(y, 8);
            EXPECT_LE(y, height - 2);
        }
        // Keeps the test from passing without checking anything if the pattern stops matching the
        // texts.
        EXPECT_GT(seen, 5u);
    }
}

} // namespace

// The calls kept for the picture come back as they went in, whether they
// stayed in memory or went to the temporary file, a record larger than the
// file's read piece included.
#include "trace_call_store.h"

#include <gtest/gtest.h>

namespace {

using rsmhost::trace::Call;
using rsmhost::trace::CallStore;
using rsmhost::trace::Step;

// Different remainders of i decide which parts a call has, so that present and absent ones occur
// in many combinations. Thread numbers run down from the 32-bit maximum.
std::vector<Call> sampleCalls()
{
    std::vector<Call> calls;
    for (int i = 0; i < 300; ++i) {
        Call call;
        call.entry = i % 2 ? "rsmMountMedia" : "?";
        call.thread = 4294967295u - static_cast<unsigned>(i);
        // Every start and end is below zero, from -5000 up to -2608 (the end at i = 299), so the
        // store must keep the sign of times.
        call.start = -5000 + i * 7;
        call.end = call.start + i;
        call.failed = i % 3 == 0;
        if (i % 4) call.session = static_cast<unsigned>(i);
        // At i = 0 this is a result of 0, which must come back as a result and not as none.
        if (i % 5 == 0) call.result = -i;
        if (i % 6) call.volume = std::string(i == 150 ? 3 << 20 : i % 9, static_cast<char>('A' + i % 26));
        for (int s = 0; s < i % 11; ++s) {
            Step step;
            step.kind = s % 3 ? Step::Kind::Rsm : Step::Kind::Routine;
            step.time = call.start + s;
            step.rc = s % 2 ? 0 : 4312;
            call.steps.push_back(step);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

TEST(CallStore, GivesBackWhatThePictureDrawsInMemoryAndFromItsFile)
{
    const std::vector<Call> calls = sampleCalls();
    // The first size holds all the calls in memory, the second is far too small for them. The
    // check of spilled() proves that each round really took its own path.
    for (size_t buffer : {size_t{64} << 20, size_t{4096}}) {
        SCOPED_TRACE(buffer);
        CallStore store(buffer);
        for (const Call& call : calls)
            ASSERT_TRUE(store.add(call));
        EXPECT_EQ(store.spilled(), buffer == 4096);
        size_t next = 0;
        ASSERT_TRUE(store.replay([&](const Call& back) {
            // Guards the index below: a store that hands back too many calls fails here, one that
            // hands back too few fails at the count after the replay.
            ASSERT_LT(next, calls.size());
            const Call& sent = calls[next++];
            EXPECT_EQ(back.entry, sent.entry);
            EXPECT_EQ(back.thread, sent.thread);
            EXPECT_EQ(back.start, sent.start);
            EXPECT_EQ(back.end, sent.end);
            EXPECT_EQ(back.failed, sent.failed);
            EXPECT_EQ(back.session, sent.session);
            EXPECT_EQ(back.result, sent.result);
            EXPECT_EQ(back.volume, sent.volume);
            std::vector<std::pair<rsmhost::trace::Millis, bool>> want, got;
            // Only Rsm steps come back, each with its time and whether it failed. With five steps,
            // numbers 0 and 3 are routines, so 1, 2 and 4 are expected, of which 2 and 4 failed.
            for (const Step& step : sent.steps)
                if (step.kind == Step::Kind::Rsm) want.push_back({step.time, step.failed()});
            for (const Step& step : back.steps)
                got.push_back({step.time, step.failed()});
            EXPECT_EQ(got, want);
        }));
        EXPECT_EQ(next, calls.size());
    }
}

} // namespace

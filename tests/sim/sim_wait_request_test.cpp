// A host waiting for the operator's answer to its request: what the wait
// answers, and that it ends as soon as the answer comes.
#include <chrono>
#include <optional>
#include <thread>

#include "support/sim_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The result is cut to whole milliseconds, so 30.9 ms reads as 30. The clock is a steady one, so a
// change of the system time cannot distort a wait.
long msSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class WaitForRequest : public SimTest {
  protected:
    // A function that returns a value cannot use ASSERT, so a failed submission is only recorded
    // and the test goes on with whatever id holds.
    NTMS_GUID submit()
    {
        NTMS_GUID id{};
        EXPECT_EQ(SubmitNtmsOperatorRequestA(session_, NTMS_OPREQ_MESSAGE, "Remove VOL001", nullptr, nullptr, &id), 0u);
        return id;
    }
};

TEST_F(WaitForRequest, AnswersTheOperatorsAnswerTheTimeOutOrWhyItCannotWait)
{
    enum class Then { Nothing, Satisfy, Refuse, CloseSession };
    struct Case {
        const char* what;
        bool answeredBefore; // the answer (then) comes before the wait, else 30 ms into it
        Then then;
        DWORD timeout;
        DWORD expected;
        long atLeastMs; // the wait lasted at least this long
    } cases[] = {
        {"satisfied while it waits", false, Then::Satisfy, INFINITE, ERROR_SUCCESS, 30},
        {"refused while it waits", false, Then::Refuse, 5000, ERROR_CANCELLED, 30},
        {"satisfied already: a look answers", true, Then::Satisfy, 0, ERROR_SUCCESS, 0},
        {"refused already", true, Then::Refuse, 0, ERROR_CANCELLED, 0},
        {"open: a look times out at once", false, Then::Nothing, 0, ERROR_TIMEOUT, 0},
        {"open for longer than the wait", false, Then::Nothing, 80, ERROR_TIMEOUT, 80},
        {"the session closed while it waits", false, Then::CloseSession, INFINITE, ERROR_INVALID_HANDLE, 30},
        {"the session closed before", true, Then::CloseSession, 5000, ERROR_INVALID_HANDLE, 0},
    };
    for (const Case& c : cases) {
        // The set-up is run again for each row, in addition to the framework's own call. A row may
        // close session_, and the next one needs an open session to submit its request.
        SetUp();
        NTMS_GUID request = submit();
        auto act = [&] {
            if (c.then == Then::Satisfy || c.then == Then::Refuse)
                rsmsim::answerOperatorRequest(request, c.then == Then::Satisfy);
            if (c.then == Then::CloseSession) CloseNtmsSession(session_);
        };
        // The thread exists only in the rows where something happens during the wait, hence the
        // optional and the test before the join.
        std::optional<std::thread> answering;
        if (c.answeredBefore)
            act();
        else
            answering.emplace([&] {
                // The thread uses the request and the row by reference, so it must be joined
                // before this pass of the loop ends.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                act();
            });
        auto start = Clock::now();
        EXPECT_EQ(WaitForNtmsOperatorRequest(session_, &request, c.timeout), c.expected) << c.what;
        // The time is taken before the join, so that it measures the wait alone.
        long waited = msSince(start);
        if (answering) answering->join();
        EXPECT_GE(waited, c.atLeastMs) << c.what;
        // The upper bound shows that the answer ended the wait. The refused row may wait 5000 ms
        // but must return in under 1030, so a wait that ran on to its time-out fails.
        EXPECT_LT(waited, c.atLeastMs + 1000) << c.what << ": the wait outlasted the answer";
    }
}

TEST_F(WaitForRequest, RefusesARequestItCannotNameAndAHandleThatIsNoSession)
{
    NTMS_GUID request = submit();
    NTMS_GUID unknown = filledId(0x42);
    // With INFINITE as the time-out, these calls have to be refused before any waiting begins; one
    // that waited would hang the test, as nobody answers the request.
    EXPECT_EQ(WaitForNtmsOperatorRequest(session_, &unknown, INFINITE), static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));
    EXPECT_EQ(WaitForNtmsOperatorRequest(session_, nullptr, INFINITE), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForNtmsOperatorRequest(nullptr, &request, INFINITE), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The request stays as it was, for a wait that can name it.
    EXPECT_EQ(rsmsim::operatorRequestState(request), std::optional<DWORD>(rsmsim::kRequestSubmitted));
    EXPECT_EQ(rsmsim::operatorRequestState(unknown), std::nullopt);
}

} // namespace

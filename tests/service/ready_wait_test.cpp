// Waiting for a socket's next message: readable at once, a silence given
// up only after its time, a peer that hangs up seen as readable, and the
// look before sleeping that follows the waits: taken while they are short,
// left off while they are long, taken again once they are short again.
#include <gtest/gtest.h>

#include <wire/ready_wait.h>

#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using rsmsim::wire::ReadyWait;
using Clock = std::chrono::steady_clock;

class SocketPair : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
    void TearDown() override
    {
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    int fds_[2] = {-1, -1};
};

TEST_F(SocketPair, AWaitEndsWithTheMessageTheSilenceOrThePeersEnd)
{
    ReadyWait wait;
    ASSERT_EQ(::write(fds_[1], "x", 1), 1);
    EXPECT_TRUE(wait.wait(fds_[0], 1000));

    char byte = 0;
    ASSERT_EQ(::read(fds_[0], &byte, 1), 1);
    auto start = Clock::now();
    EXPECT_FALSE(wait.wait(fds_[0], 80));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(80));

    ::close(fds_[1]);
    fds_[1] = -1;
    EXPECT_TRUE(wait.wait(fds_[0], 1000));
}

TEST(ReadyWaitSpin, TheLookBeforeSleepingFollowsTheWaits)
{
    ReadyWait wait;
    for (int i = 0; i < 64; ++i)
        wait.observed(20'000); // 20 µs: an answer that comes soon
    EXPECT_GT(wait.spinNs(), 0);
    EXPECT_LE(wait.spinNs(), ReadyWait::kMostSpinNs);

    for (int i = 0; i < 64; ++i)
        wait.observed(5'000'000); // 5 ms: many clients, or a mount
    EXPECT_EQ(wait.spinNs(), 0);

    // One long wait among short ones does not end the look.
    for (int i = 0; i < 64; ++i)
        wait.observed(20'000);
    wait.observed(5'000'000);
    EXPECT_GT(wait.spinNs(), 0);
}

} // namespace

// The stand-in's fault injection and call log.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using rsmsim::Op;

class SimFaults : public SimDefaultWorldTest {
  protected:
    // The record needs its size and the object's own type set before the call, so the type is
    // looked up from the id and the helper works for an object of another type too. That lookup
    // adds no entry to the call log, which the log test depends on when it expects five.
    DWORD read(const NTMS_GUID& id)
    {
        NTMS_OBJECTINFORMATIONA info{};
        info.dwSize = sizeof info;
        info.dwType = rsmsim::objectType(id);
        return GetNtmsObjectInformationA(session_, const_cast<NTMS_GUID*>(&id), &info);
    }
};

TEST_F(SimFaults, NthEveryAndObjectFilteredFaults)
{
    const NTMS_GUID& a = world_.drives[0];
    const NTMS_GUID& b = world_.drives[1];

    // A count of 2 picks the second matching call: the first read succeeds, the second fails, and
    // the third succeeds because the fault fires once.
    rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 2);
    EXPECT_EQ(read(a), 0u);
    EXPECT_EQ(read(a), static_cast<DWORD>(ERROR_DATABASE_FAILURE));
    EXPECT_EQ(read(a), 0u); // spent

    // With an id given, only calls on that object advance the count. The read of a falls between
    // the two reads of b, so b's second read is still number 2.
    rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_ACCESS_DENIED, 2, &b);
    EXPECT_EQ(read(b), 0u);
    EXPECT_EQ(read(a), 0u); // another object does not count
    EXPECT_EQ(read(b), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // A count of 0 makes the fault permanent for the object: each read of a fails until
    // clearFaults, while b stays readable.
    rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_NOT_ENOUGH_MEMORY, 0, &a);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read(a), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(read(b), 0u);
    rsmsim::clearFaults();
    EXPECT_EQ(read(a), 0u);

    // Two pending faults of one operation each answer their own call.
    rsmsim::injectFault(Op::DismountNtmsMedia, ERROR_BUSY, 1);
    // The call that the first fault answers does not use up the second one, so both counts of 1
    // fire, in the order they were planted.
    rsmsim::injectFault(Op::DismountNtmsMedia, ERROR_NOT_ENOUGH_MEMORY, 1);
    NTMS_GUID any = world_.cartridges[0].sides[0];
    EXPECT_EQ(DismountNtmsMedia(session_, &any, 1, 0), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(DismountNtmsMedia(session_, &any, 1, 0), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // With both faults spent the call reaches the simulated dismount, which refuses because this
    // side was never mounted.
    EXPECT_EQ(DismountNtmsMedia(session_, &any, 1, 0), static_cast<DWORD>(ERROR_INVALID_STATE));
}

TEST_F(SimFaults, FaultedCallsDoNoWork)
{
    NTMS_GUID free = rsmsim::freePool(world_.mediaType);
    NTMS_GUID list[20];
    // The fill pattern marks entries the call did not write: an untouched Data1 reads as four 0xEE
    // bytes.
    std::memset(list, 0xEE, sizeof list);
    // The size goes in as the capacity and comes back as the count. Twenty entries are more than
    // the pool's twelve sides, so only the planted fault can make this call fail.
    DWORD size = 20;
    rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_NOT_ENOUGH_MEMORY, 1);
    EXPECT_EQ(EnumerateNtmsObject(session_, &free, list, &size, NTMS_PARTITION, 0),
              static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(size, 20u); // a failed enumeration reports no count
    EXPECT_EQ(list[0].Data1, 0xEEEEEEEEu);

    // One that answers 122 found more than there is room for: it reports the
    // real count and fills the list as far as it goes.
    size = 3;
    rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_INSUFFICIENT_BUFFER, 1);
    EXPECT_EQ(EnumerateNtmsObject(session_, &free, list, &size, NTMS_PARTITION, 0),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // All twelve sides are counted although only three fit. Entry 2 is the last one written, and
    // entry 3 still holds the pattern, so nothing was written past the capacity.
    EXPECT_EQ(size, 12u);
    EXPECT_ID(list[2], world_.cartridges[2].sides[0]);
    EXPECT_EQ(list[3].Data1, 0xEEEEEEEEu);

    NTMS_GUID pool = rsmsim::addPool("Pools", NTMS_POOLTYPE_APPLICATION, &world_.mediaType);
    NTMS_GUID logical{};
    NTMS_GUID side = world_.cartridges[0].sides[0];
    // For an allocation the filter is matched against the pool id, not the side or the logical
    // medium.
    rsmsim::injectFault(Op::AllocateNtmsMedia, ERROR_TIMEOUT, 1, &pool);
    EXPECT_EQ(AllocateNtmsMedia(session_, &pool, &side, &logical, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr),
              static_cast<DWORD>(ERROR_TIMEOUT));
    NTMS_OBJECTINFORMATIONA info{};
    ASSERT_TRUE(rsmsim::peek(side, info));
    // A null logical id shows that the side is still unallocated after the failed call.
    EXPECT_ID(info.Info.Partition.LogicalMedia, rsmsim::kNullId);

    rsmsim::injectFault(Op::OpenNtmsSession, ERROR_NOT_READY, 1);
    // Opening a session reports its error through the last-error value, so that is zeroed first to
    // be sure the code read below comes from this call.
    SetLastError(0);
    EXPECT_EQ(OpenNtmsSessionA(nullptr, "app", 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    // Only the fixture's own session remains; the faulted open added none.
    EXPECT_EQ(rsmsim::openSessions().size(), 1u);
}

TEST_F(SimFaults, CallLogRecordsEveryCallInOrder)
{
    // Drops whatever setup logged, so index 0 is the open on the next line.
    rsmsim::clearCalls();
    HANDLE second = OpenNtmsSessionA(nullptr, "Server_Main", 0);
    NTMS_GUID pool{};
    ASSERT_EQ(CreateNtmsMediaPoolA(second, "Pools", &world_.mediaType, NTMS_OPEN_ALWAYS, nullptr, &pool), 0u);
    rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_DATABASE_FAILURE, 1);
    NTMS_GUID list[10];
    DWORD size = 10;
    EnumerateNtmsObject(second, nullptr, list, &size, NTMS_DRIVE, 0);
    // The fault was spent on the enumeration before. This one fails by itself, since the library's
    // four drives do not fit in two entries.
    size = 2;
    EnumerateNtmsObject(second, &world_.library, list, &size, NTMS_DRIVE, 0);
    read(world_.drives[0]);

    auto log = rsmsim::calls();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].op, Op::OpenNtmsSession);
    EXPECT_EQ(log[0].session, second);
    EXPECT_EQ(log[0].text, "Server_Main");
    EXPECT_EQ(log[0].result, 0u);

    EXPECT_EQ(log[1].op, Op::CreateNtmsMediaPool);
    EXPECT_EQ(log[1].text, "Pools");
    EXPECT_EQ(log[1].options, static_cast<DWORD>(NTMS_OPEN_ALWAYS));
    EXPECT_TRUE(log[1].hasMediaType);
    EXPECT_ID(log[1].mediaType, world_.mediaType);
    EXPECT_TRUE(log[1].hasObject);
    // The logged object of a create is the id the call handed back.
    EXPECT_ID(log[1].object, pool);

    EXPECT_EQ(log[2].op, Op::EnumerateNtmsObject);
    EXPECT_FALSE(log[2].hasObject);
    EXPECT_EQ(log[2].type, static_cast<DWORD>(NTMS_DRIVE));
    EXPECT_EQ(log[2].capacity, 10u);
    EXPECT_EQ(log[2].count, 10u); // a failed enumeration leaves the count
    EXPECT_EQ(log[2].result, static_cast<DWORD>(ERROR_DATABASE_FAILURE));

    EXPECT_TRUE(log[3].hasObject);
    EXPECT_ID(log[3].object, world_.library);
    // Capacity is the size as passed in and count the size after the call, here 2 and 4.
    EXPECT_EQ(log[3].capacity, 2u);
    EXPECT_EQ(log[3].count, 4u);
    EXPECT_EQ(log[3].result, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    EXPECT_EQ(log[4].op, Op::GetNtmsObjectInformation);
    EXPECT_EQ(log[4].session, session_);
    EXPECT_ID(log[4].object, world_.drives[0]);
    EXPECT_EQ(log[4].size, sizeof(NTMS_OBJECTINFORMATIONA));
    EXPECT_EQ(log[4].type, static_cast<DWORD>(NTMS_DRIVE));
    EXPECT_EQ(rsmsim::calls(Op::EnumerateNtmsObject).size(), 2u);

    rsmsim::setCallLog(false);
    read(world_.drives[0]);
    // Switching the log off keeps the five entries already there and adds none for the new read.
    EXPECT_EQ(rsmsim::calls().size(), 5u);
    rsmsim::reset();
    EXPECT_TRUE(rsmsim::calls().empty());
    OpenNtmsSessionA(nullptr, "again", 0);
    EXPECT_EQ(rsmsim::calls().size(), 1u); // logging is on again after reset
}

TEST_F(SimFaults, FaultAtCallCountsEveryOperationAndRecordsWhatFired)
{
    rsmsim::clearCalls();
    // This count runs over calls of all operations: the read is number 1 and the close number 2.
    // LocalAlloc has a count of its own; if it shared this one, the read would already fail.
    rsmsim::injectFaultAtCall(ERROR_ACCESS_DENIED, 2);
    rsmsim::failLocalAlloc(1);
    EXPECT_EQ(LocalAlloc(LPTR, 16), nullptr);
    EXPECT_EQ(read(world_.drives[0]), 0u);
    EXPECT_EQ(CloseNtmsSession(session_), static_cast<DWORD>(ERROR_ACCESS_DENIED)); // another operation counts
    // The faulted close left the session open, so closing it again succeeds.
    EXPECT_EQ(CloseNtmsSession(session_), 0u);                                      // spent

    auto fired = rsmsim::firedFaults();
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_TRUE(fired[0].localAlloc);
    // The field holds how many calls were logged when the fault fired: none before the LocalAlloc,
    // one before the close. For a faulted operation that number is also the index of its own log
    // entry.
    EXPECT_EQ(fired[0].calls, 0u);
    EXPECT_FALSE(fired[1].localAlloc);
    EXPECT_EQ(fired[1].op, rsmsim::Op::CloseNtmsSession);
    EXPECT_EQ(fired[1].result, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(fired[1].calls, 1u); // its index in the call log
    EXPECT_EQ(rsmsim::calls()[1].result, static_cast<DWORD>(ERROR_ACCESS_DENIED));

    rsmsim::clearFaults();
    EXPECT_TRUE(rsmsim::firedFaults().empty());
}

// Many host threads take their lists at once: a planted allocation fault
// fails exactly one call among them, and every block is counted once.
TEST_F(SimFaults, LocalAllocFaultFailsOneCallAmongManyThreads)
{
    constexpr int kThreads = 8;
    constexpr int kBlocksEach = 2000;
    long before = rsmsim::liveLocalAllocs();
    // That is 8 * 2000 / 2 = 8000, the middle of 16000 allocations. Which thread meets it depends
    // on scheduling, so only the total number of failures is checked.
    rsmsim::failLocalAlloc(kThreads * kBlocksEach / 2);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            // Each thread keeps its own list and needs no lock; only the failure count is shared,
            // and it is atomic.
            std::vector<HLOCAL> blocks;
            for (int i = 0; i < kBlocksEach; ++i) {
                HLOCAL block = LocalAlloc(LPTR, 64);
                if (block)
                    blocks.push_back(block);
                else
                    ++failed;
            }
            for (HLOCAL block : blocks)
                LocalFree(block);
        });
    // The joins must come before the checks, so that all allocations and frees are finished when
    // the counts are read.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failed.load(), 1);
    // The 15999 blocks that were handed out are all freed, so a lost update in the live count
    // would show as a difference from the start value.
    EXPECT_EQ(rsmsim::liveLocalAllocs(), before);
}

} // namespace

#include "service/commits.h"

#include <linux/futex.h>
#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace rsmsim::service {

namespace {

// Threads that look at their wake-up before they sleep: a few, so that
// the looks never take the processors that the requests need.
std::atomic<int> looking{0};
constexpr int kMostLooking = 4;
constexpr auto kLook = std::chrono::microseconds(300);

// Looks for what a thread waits for, for a while, before it sleeps on it;
// each look gives the processor to whoever else would run here.
template <class Seen> void lookBeforeSleeping(Seen seen)
{
    for (auto until = std::chrono::steady_clock::now() + kLook; !seen() && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
}

} // namespace

void Wakeup::wait()
{
    // A wait for a commit or a turn is often shorter than what a sleeping
    // thread takes to be woken.
    if (looking.fetch_add(1, std::memory_order_relaxed) < kMostLooking)
        lookBeforeSleeping([this] { return state_.load(std::memory_order_acquire) == kSet; });
    looking.fetch_sub(1, std::memory_order_relaxed);
    std::uint32_t seen = kWaiting;
    if (!state_.compare_exchange_strong(seen, kAsleep, std::memory_order_acquire)) return; // set meanwhile
    while (state_.load(std::memory_order_acquire) != kSet)
        ::syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, kAsleep, nullptr, nullptr, 0u);
}

void Wakeup::set()
{
    // The waiter may return as soon as it sees the store; a wake that then
    // finds no one waiting at the address is harmless.
    if (state_.exchange(kSet, std::memory_order_release) == kAsleep)
        ::syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1u, nullptr, nullptr, 0u);
}

void wakeAll(CommitWait* list)
{
    // Two heads, each handed the rest of its half.  Everything is read and
    // written before the first wake: a waiter may leave as soon as it is
    // woken, and its record with it.
    CommitWait* heads[2] = {list, nullptr};
    size_t length = 0;
    for (CommitWait* waiter = list; waiter; waiter = waiter->next)
        ++length;
    if (length > 1) {
        CommitWait* last = list;
        for (size_t i = 1; i < (length + 1) / 2; ++i)
            last = last->next;
        heads[1] = last->next;
        last->next = nullptr;
    }
    for (CommitWait* head : heads)
        if (head) head->toWake = head->next;
    for (CommitWait* head : heads)
        if (head) head->woken->set();
}

CommitQueue::~CommitQueue()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        closing_ = closed_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
}

bool CommitQueue::start(std::string& error)
{
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& failed) {
        error = std::string("cannot start the thread that commits: ") + failed.what();
        return false;
    }
    return true;
}

std::uint64_t CommitQueue::gather(const store::KeptAnswer* answered, bool* changed, bool* claimed)
{
    store::ChangeSet changes;
    bool any = collectChanges(changes);
    if (changed) *changed = any;
    bool wake = false;
    std::uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (any) {
            bool starts = newest_ <= committing_;
            merge(std::move(changes), answered);
            newest_ = next_;
            if (claimed && starts && sleeping_ && !busy_ && !claimed_ && !closing_) {
                claimed_ = *claimed = true;
            } else if (!claimed_) {
                gathered_.store(newest_, std::memory_order_release);
                wake = sleeping_;
            }
        }
        ticket = newest_ > durable_ ? newest_ : 0;
    }
    if (wake) work_.notify_one();
    return ticket;
}

void CommitQueue::merge(store::ChangeSet&& changes, const store::KeptAnswer* answered)
{
    if (changes.world) {
        // The world replaced whole: what the batch held before is in it.
        gathering_.world = std::move(changes.world);
        gathering_.records.clear();
        recordAt_.clear();
    }
    gathering_.header = std::move(changes.header);
    if (changes.counts) gathering_.counts = changes.counts;
    for (auto& record : changes.records) {
        auto [at, added] = recordAt_.try_emplace(record.id, gathering_.records.size());
        if (added)
            gathering_.records.push_back(std::move(record));
        else
            gathering_.records[at->second] = std::move(record);
    }
    if (answered) gathering_.answers.push_back(*answered);
}

bool CommitQueue::await(std::uint64_t ticket, std::string& error)
{
    Wakeup woken;
    CommitWait self;
    self.ticket = ticket;
    self.woken = &woken;
    enlist(self);
    woken.wait();
    passWakesOn(self);
    if (self.failed.empty()) return true;
    error = self.failed;
    return false;
}

bool CommitQueue::writeClaimed(std::uint64_t ticket, std::string& error)
{
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (claimed_ && !busy_) commitGathered(hold);
    }
    return ticket == 0 || await(ticket, error);
}

void CommitQueue::enlist(CommitWait& wait)
{
    std::unique_lock<std::mutex> hold(lock_);
    if (durable_ < wait.ticket && failed_.empty() && !closed_) {
        wait.next = waiting_;
        waiting_ = &wait;
        return;
    }
    if (durable_ < wait.ticket) wait.failed = !failed_.empty() ? failed_ : "the service is ending";
    hold.unlock();
    wait.woken->set();
}

void CommitQueue::run()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        if (!committerWork() && !closed_) {
            // The next batch often gathers in less than a wake-up takes,
            // and a claimer's commit ends in less.  But after a batch of
            // one waiter this thread sleeps at once: a lone client's next
            // batch is then its own to write.
            std::uint64_t taken = committing_;
            bool look = lastAnswered_ != 1;
            hold.unlock();
            if (look)
                lookBeforeSleeping([&] {
                    return gathered_.load(std::memory_order_acquire) > taken &&
                           !busyNow_.load(std::memory_order_acquire);
                });
            hold.lock();
            sleeping_ = true;
            work_.wait(hold, [this] { return committerWork() || closed_; });
            sleeping_ = false;
        }
        if (closed_ && !committerWork()) return;
        commitGathered(hold);
        if (closing_ && newest_ <= committing_ && !claimed_) {
            closed_ = true;
            ended_.notify_all();
        }
    }
}

// Writes whatever gathered up to now in one transaction and answers
// everyone waiting for it (or, once a commit failed, everyone).
void CommitQueue::commitGathered(std::unique_lock<std::mutex>& hold)
{
    store::ChangeSet batch = std::move(gathering_);
    gathering_ = store::ChangeSet();
    recordAt_.clear();
    std::uint64_t number = next_++;
    bool refused = !failed_.empty();
    bool holdsChange = newest_ > committing_;
    committing_ = newest_;
    claimed_ = false;
    busy_ = true;
    busyNow_.store(true, std::memory_order_release);
    hold.unlock();

    std::string why;
    bool stored = false;
    try {
        stored = !refused && (!holdsChange || store_.commit(batch, why));
        if (stored) {
            // SQLite writes on into a file that was deleted or moved, so a
            // commit is on disk only if the file is still the world's.
            why = store_.fileProblem();
            stored = why.empty();
        } else if (!refused) {
            why = "cannot write the world: " + why;
        }
    } catch (const std::bad_alloc&) {
        // (The waiters must be woken whatever happens here.)
        stored = false;
        why = "cannot write the world: out of memory";
    }
    batch = store::ChangeSet(); // freed off the lock

    hold.lock();
    if (stored)
        durable_ = std::max(durable_, number);
    else if (failed_.empty() && !refused)
        failed_ = why;
    CommitWait* answered = nullptr;
    lastAnswered_ = 0;
    for (CommitWait** link = &waiting_; *link;) {
        CommitWait* waiter = *link;
        if (waiter->ticket <= durable_ || !failed_.empty()) {
            *link = waiter->next;
            if (waiter->ticket > durable_) waiter->failed = failed_;
            waiter->next = answered;
            answered = waiter;
            ++lastAnswered_;
        } else {
            link = &waiter->next;
        }
    }
    hold.unlock();
    wakeAll(answered);
    if (stored) store_.foldLogIfLong();
    hold.lock();
    // The connection is free for the next commit (the fold used it too).
    busy_ = false;
    busyNow_.store(false, std::memory_order_release);
    if (sleeping_ && committerWork()) work_.notify_one();
}

std::string CommitQueue::failure()
{
    std::lock_guard<std::mutex> hold(lock_);
    return failed_;
}

void CommitQueue::close()
{
    std::unique_lock<std::mutex> hold(lock_);
    // The commit in progress ends first, and what gathered meanwhile is
    // committed too: the requests that wait for it are answered as done.
    if (!thread_.joinable()) {
        closing_ = closed_ = true;
        return;
    }
    closing_ = true;
    if (sleeping_) work_.notify_one();
    ended_.wait(hold, [this] { return closed_; });
    hold.unlock();
    thread_.join();
    hold.lock();
    // Whoever still waits is told that the service ends.
    CommitWait* left = waiting_;
    waiting_ = nullptr;
    for (CommitWait* waiter = left; waiter; waiter = waiter->next)
        if (waiter->ticket > durable_) waiter->failed = !failed_.empty() ? failed_ : "the service is ending";
    hold.unlock();
    wakeAll(left);
}

} // namespace rsmsim::service

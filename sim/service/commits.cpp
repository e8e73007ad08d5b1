#include "service/commits.h"

#include <linux/futex.h>
#include <new>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace rsmsim::service {

void Wakeup::wait()
{
    while (state_.load(std::memory_order_acquire) == 0)
        ::syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, 0u, nullptr, nullptr, 0u);
}

void Wakeup::set()
{
    // The waiter may return as soon as it sees the store; a wake that then
    // finds no one waiting at the address is harmless.
    state_.store(1, std::memory_order_release);
    ::syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1u, nullptr, nullptr, 0u);
}

// A request waiting for its batch, on its own thread's stack.  Its fields
// are written under lock_ before it is woken.
struct CommitQueue::Waiter {
    std::uint64_t ticket = 0;
    bool lead = false; // woken to commit the next batch, not answered yet
    Waiter* next = nullptr;
    Wakeup woken;
};

std::uint64_t CommitQueue::gather(const store::KeptAnswer* answered, bool* changed)
{
    store::ChangeSet changes;
    bool any = collectChanges(changes);
    if (changed) *changed = any;
    std::lock_guard<std::mutex> hold(lock_);
    if (any) {
        merge(std::move(changes), answered);
        newest_ = next_;
    }
    return newest_ > durable_ ? newest_ : 0;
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
    std::unique_lock<std::mutex> hold(lock_);
    if (durable_ < ticket && failed_.empty() && !closed_) {
        Waiter self;
        self.ticket = ticket;
        if (leading_) {
            self.next = waiting_;
            waiting_ = &self;
            hold.unlock();
            self.woken.wait();
            hold.lock();
        } else {
            leading_ = true;
            self.lead = true;
        }
        if (self.lead) lead(hold);
    }
    if (durable_ >= ticket) return true;
    error = !failed_.empty() ? failed_ : "the service is ending";
    return false;
}

void CommitQueue::lead(std::unique_lock<std::mutex>& hold)
{
    for (int round = 0;; ++round) {
        // Whatever gathered up to now goes in this commit.
        store::ChangeSet batch = std::move(gathering_);
        gathering_ = store::ChangeSet();
        recordAt_.clear();
        std::uint64_t number = next_++;
        bool refused = closed_ || !failed_.empty();
        hold.unlock();

        std::string why;
        bool stored = false;
        try {
            stored = !refused && store_.commit(batch, why);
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

        hold.lock();
        if (stored)
            durable_ = number;
        else if (failed_.empty() && !refused)
            failed_ = why;
        // Everyone waiting for this batch or an earlier one is answered.
        bool ending = !failed_.empty() || closed_;
        Waiter* answered = nullptr;
        for (Waiter** link = &waiting_; *link;) {
            Waiter* waiter = *link;
            if (waiter->ticket <= durable_ || ending) {
                *link = waiter->next;
                waiter->next = answered;
                answered = waiter;
            } else {
                link = &waiter->next;
            }
        }
        // Those left wait for the batch gathered meanwhile.  This thread,
        // which runs already, commits it once more; after that one of them
        // does, so that no thread's own answer waits for long.
        bool again = waiting_ && round == 0;
        if (waiting_ && !again) {
            Waiter* next = waiting_;
            waiting_ = next->next;
            next->lead = true;
            next->next = answered;
            answered = next;
        } else if (!waiting_) {
            leading_ = false;
        }
        hold.unlock();
        // (A waiter may leave as soon as it is woken: its next is read first.)
        while (answered) {
            Waiter* waiter = answered;
            answered = waiter->next;
            waiter->woken.set();
        }
        hold.lock();
        if (!again) return;
    }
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
    while (leading_) {
        hold.unlock();
        std::this_thread::yield();
        hold.lock();
    }
    if (newest_ > durable_ && failed_.empty()) {
        leading_ = true;
        lead(hold);
    }
    closed_ = true;
}

} // namespace rsmsim::service

// Group commit: the changes of the requests that arrive together are
// written in one transaction, and each request is answered once that
// transaction is on disk.
//
// A request runs against the model under Shared::serve and hands what it
// changed to gather(), which adds it to the batch being gathered; the
// request then waits in await() for that batch, off serve, so that the
// requests behind it run against the model meanwhile.  One thread of the
// queue's own commits, batch after batch: while it writes one, the next
// gathers.  It wakes, once each, the waiters a commit has answered, on a
// futex of their own, and between batches it looks for the next a little
// before it sleeps, so that neither a commit nor a wake-up waits for a
// thread to be scheduled first.  Being always the same thread, it finds
// SQLite's pages in its own processor's caches.
//
// A batch that starts while the queue's thread sleeps (no batch came for
// a while) is claimed by the thread whose request started it, which writes
// it itself once it has left serve (writeClaimed): with no commit to wait
// behind, handing the batch over and being woken again would only add two
// hand-overs, and the queue's thread's own wake-up, to the request's round
// trip.  Under load the queue's thread is committing or looking for the
// next batch, and it writes every batch, as above.
//
// A request that changed nothing waits too while the world holds a change
// that is not on disk yet, since its answer may depend on it: nothing is
// answered from a change that a crash could still take away.  When the
// world holds none, it is answered at once.
#pragma once

#include "store/world_store.h"

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace rsmsim::service {

// One thread's wait for another's word, on a futex of its own: set() wakes
// that thread alone, and enters the kernel only when the thread sleeps
// there.  Set once.
class Wakeup {
  public:
    void wait();
    void set();

  private:
    enum : std::uint32_t { kWaiting, kSet, kAsleep };
    std::atomic<std::uint32_t> state_{kWaiting};
};

// A request's wait for the batch that holds its change: *woken is set once
// that batch is on disk, or has failed (failed then says why).  Waking a
// sleeping thread costs its waker some microseconds on a virtual machine,
// so a commit's waiters wake each other: the committing thread wakes one,
// handing it the others in toWake, and each waiter woken so passes what it
// was handed on (passWakesOn) before it goes on.  Fields other than failed
// and toWake are the waiter's.
struct CommitWait {
    std::uint64_t ticket = 0;
    Wakeup* woken = nullptr;
    std::string failed;
    CommitWait* next = nullptr;
    CommitWait* toWake = nullptr;
};

// Wakes a list of waiters through CommitWait::next: two of them at most
// here, each handed half of the rest to wake in turn.
void wakeAll(CommitWait* list);

// What a woken waiter does first: wakes those it was handed.
inline void passWakesOn(CommitWait& self)
{
    CommitWait* handed = self.toWake;
    self.toWake = nullptr;
    wakeAll(handed);
}

// What the model changed since it was last asked, as records to write (the
// world whole when it was replaced); false when it did not change
// (persist.cpp).
bool collectChanges(store::ChangeSet& changes);

class CommitQueue {
  public:
    explicit CommitQueue(store::WorldStore& store) : store_(store) {}
    ~CommitQueue();

    // Starts the thread that commits; false with error when it cannot.
    bool start(std::string& error);

    // Under serve: what the model changed since the last call joins the
    // batch being gathered, with the answer to keep for it when the request
    // carried an id.  changed says whether the model had changed.  The
    // number of the batch the caller is to wait for, 0 when every change
    // the world holds is on disk already.  When claimed is given and the
    // change starts a batch while the committing thread sleeps, *claimed
    // is set: the caller is then to write that batch itself (writeClaimed),
    // and no one else will.
    std::uint64_t gather(const store::KeptAnswer* answered, bool* changed = nullptr, bool* claimed = nullptr);

    // Off serve, by the thread that claimed a batch in gather(): writes it
    // and answers everyone waiting for it.  Then as await().
    bool writeClaimed(std::uint64_t ticket, std::string& error);

    // Waits until the batch numbered ticket is on disk.  False with error
    // when that commit failed, or an earlier one did, or the queue is closed.
    bool await(std::uint64_t ticket, std::string& error);

    // The same without waiting here: *wait.woken is set once the batch is
    // on disk, or at once when it is already; wait stays in place till then.
    void enlist(CommitWait& wait);

    // Why a commit failed; empty while none did.
    std::string failure();

    // Commits what is gathered, after the commit in progress, then refuses
    // every later one: the database is about to close.  Under serve.
    void close();

  private:
    void run();
    void commitGathered(std::unique_lock<std::mutex>& hold);
    bool workWaits() const { return newest_ > committing_ || (closing_ && !closed_); }
    // Whether the queue's thread is to commit now: not while another
    // commit is in progress, nor a batch that its claimer will write.
    bool committerWork() const { return !busy_ && !claimed_ && workWaits(); }
    void merge(store::ChangeSet&& changes, const store::KeptAnswer* answered);

    store::WorldStore& store_;
    std::mutex lock_;
    store::ChangeSet gathering_;
    std::unordered_map<std::string, size_t> recordAt_; // a record's place in gathering_.records
    std::uint64_t next_ = 1;                           // the number of the batch being gathered
    std::uint64_t newest_ = 0;                         // the last batch that holds a change
    std::uint64_t durable_ = 0;                        // the last batch on disk
    std::uint64_t committing_ = 0;                     // the last batch taken to be written
    std::atomic<std::uint64_t> gathered_{0};           // newest_ when unclaimed, for a look without the lock
    bool busy_ = false;                                // a thread writes a batch
    size_t lastAnswered_ = 0;                          // the waiters the last commit answered
    bool claimed_ = false;                             // the batch being gathered is its claimer's to write
    std::atomic<bool> busyNow_{false};                 // busy_, for a look without the lock
    std::thread thread_;
    std::condition_variable work_;  // the committing thread's sleep
    std::condition_variable ended_; // close()'s wait for the last commit
    bool sleeping_ = false;         // the committing thread waits on work_
    bool closing_ = false;
    bool closed_ = false;
    std::string failed_;
    CommitWait* waiting_ = nullptr; // a list through CommitWait::next
};

} // namespace rsmsim::service

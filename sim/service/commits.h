// Group commit: the changes of the requests that arrive together are
// written in one transaction, and each request is answered once that
// transaction is on disk.
//
// A request runs against the model under Shared::serve and hands what it
// changed to gather(), which adds it to the batch being gathered; the
// request then waits in await() for that batch, off serve, so that the
// requests behind it run against the model meanwhile.  One waiter at a
// time commits (the leader); the others sleep on a futex of their own.
// When the leader's commit is done it wakes, once each, the waiters it
// answered; when others wait for the batch gathered meanwhile, it commits
// that one too, and then hands its role to one waiter of the next: no
// waiter is woken more than once, and none for another's request.
//
// A request that changed nothing waits too while the world holds a change
// that is not on disk yet, since its answer may depend on it: nothing is
// answered from a change that a crash could still take away.  When the
// world holds none, it is answered at once.
#pragma once

#include "store/world_store.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace rsmsim::service {

// One thread's wait for another's word, on a futex of its own: set() wakes
// that thread alone, and a wait costs no spinning.  Set once.
class Wakeup {
  public:
    void wait();
    void set();

  private:
    std::atomic<std::uint32_t> state_{0};
};

// What the model changed since it was last asked, as records to write (the
// world whole when it was replaced); false when it did not change
// (persist.cpp).
bool collectChanges(store::ChangeSet& changes);

class CommitQueue {
  public:
    explicit CommitQueue(store::WorldStore& store) : store_(store) {}

    // Under serve: what the model changed since the last call joins the
    // batch being gathered, with the answer to keep for it when the request
    // carried an id.  changed says whether the model had changed.  The
    // number of the batch the caller is to wait for, 0 when every change
    // the world holds is on disk already.
    std::uint64_t gather(const store::KeptAnswer* answered, bool* changed = nullptr);

    // Waits until the batch numbered ticket is on disk, committing it (and
    // perhaps others') when no other thread does.  False with error when
    // that commit failed, or an earlier one did, or the queue is closed.
    bool await(std::uint64_t ticket, std::string& error);

    // Why a commit failed; empty while none did.
    std::string failure();

    // Commits what is gathered, after the commit in progress, then refuses
    // every later one: the database is about to close.  Under serve.
    void close();

  private:
    struct Waiter;
    void lead(std::unique_lock<std::mutex>& hold);
    void merge(store::ChangeSet&& changes, const store::KeptAnswer* answered);

    store::WorldStore& store_;
    std::mutex lock_;
    store::ChangeSet gathering_;
    std::unordered_map<std::string, size_t> recordAt_; // a record's place in gathering_.records
    std::uint64_t next_ = 1;                           // the number of the batch being gathered
    std::uint64_t newest_ = 0;                         // the last batch that holds a change
    std::uint64_t durable_ = 0;                        // the last batch on disk
    bool leading_ = false;                             // a thread commits (or is woken to)
    bool closed_ = false;
    std::string failed_;
    Waiter* waiting_ = nullptr; // a list through Waiter::next
};

} // namespace rsmsim::service

#include "checkpointer.h"

#include <sqlite3.h>

#include <system_error>

namespace rsmsim::store {

bool Checkpointer::start(sqlite3* committing, const std::string& path, std::string& error)
{
    stop();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &own_, flags, nullptr) != SQLITE_OK) {
        error = own_ ? sqlite3_errmsg(own_) : "cannot open the database for its checkpoints";
        sqlite3_close_v2(own_);
        own_ = nullptr;
        return false;
    }
    // The same durability as the committing connection's own checkpoints.
    sqlite3_exec(own_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    stopping_ = false;
    due_ = false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& failed) {
        error = std::string("cannot start the thread that folds the log in: ") + failed.what();
        sqlite3_close_v2(own_);
        own_ = nullptr;
        return false;
    }
    committing_ = committing;
    // (Replaces the connection's automatic checkpoint, which is a hook too.)
    sqlite3_wal_hook(committing_, &Checkpointer::logGrew, this);
    return true;
}

void Checkpointer::stop()
{
    if (!thread_.joinable()) return;
    sqlite3_wal_autocheckpoint(committing_, kStartFrames);
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    sqlite3_close_v2(own_);
    own_ = nullptr;
    committing_ = nullptr;
}

int Checkpointer::logGrew(void* self, sqlite3*, const char*, int frames)
{
    auto* me = static_cast<Checkpointer*>(self);
    me->logged_.store(frames, std::memory_order_relaxed);
    // A pass at the mark, and another each time a quarter of it has come
    // since the last began; past the fold's mark, none: the fold is next.
    int passed = me->passedAt_.load(std::memory_order_relaxed);
    if (frames >= kStartFrames && frames < kFoldFrames && (frames < passed || frames - passed >= kStartFrames / 4)) {
        {
            std::lock_guard<std::mutex> hold(me->lock_);
            me->due_ = true;
        }
        me->wake_.notify_one();
    }
    return SQLITE_OK;
}

void Checkpointer::foldIfLong()
{
    if (!committing_ || logged_.load(std::memory_order_relaxed) < kFoldFrames) return;
    // After the pass in progress, if any: two checkpoints cannot run at once.
    std::lock_guard<std::mutex> one(pass_);
    if (sqlite3_wal_checkpoint_v2(committing_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK) {
        logged_.store(0, std::memory_order_relaxed);
        passedAt_.store(0, std::memory_order_relaxed);
    }
}

void Checkpointer::run()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return due_ || stopping_; });
        if (stopping_) return;
        due_ = false;
        hold.unlock();
        {
            // Copies what the log holds now, while the commits go on.
            std::lock_guard<std::mutex> one(pass_);
            passedAt_.store(logged_.load(std::memory_order_relaxed), std::memory_order_relaxed);
            sqlite3_wal_checkpoint_v2(own_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        hold.lock();
    }
}

} // namespace rsmsim::store

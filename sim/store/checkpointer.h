// The log folded into the database on a thread of its own.  A connection's
// own checkpoint runs inside the commit that fills the log past its mark,
// so that one request in a thousand waited for the copy and its sync; here
// the committing connection only says that the log has grown, and a second
// connection of the same file copies the log in while the commits go on
// (a passive checkpoint: it waits for no one, and no commit waits for it).
//
// Such a checkpoint cannot finish while commits keep coming: SQLite starts
// the log from its beginning again only when a commit finds every frame
// copied in, and the copy ends with a sync of the database file, during
// which the next commits add frames.  So once the log holds kFoldFrames,
// the committing connection folds it in itself (foldIfLong), after its
// answers have gone: most frames are in already, and what is left is the
// last few and the sync.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace rsmsim::store {

class Checkpointer {
  public:
    // Frames in the log that start a checkpoint (SQLite's own mark), and
    // the count at which the committing connection folds it in itself.
    static constexpr int kStartFrames = 1000;
    static constexpr int kFoldFrames = 4 * kStartFrames;

    // Takes over the checkpoints of committing, a connection of path.
    bool start(sqlite3* committing, const std::string& path, std::string& error);
    // Ends the thread and its connection; committing checkpoints by itself again.
    void stop();
    // On the committing connection's thread, between its commits: folds
    // the log in when it holds kFoldFrames or more.
    void foldIfLong();
    ~Checkpointer() { stop(); }

  private:
    static int logGrew(void* self, sqlite3* db, const char* schema, int frames);
    void run();

    sqlite3* committing_ = nullptr;
    sqlite3* own_ = nullptr;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool due_ = false;
    std::atomic<int> logged_{0};   // frames in the log after the last commit
    std::atomic<int> passedAt_{0}; // frames in the log when this thread's last pass began
    std::mutex pass_;              // held for each pass, and by the fold
    bool stopping_ = false;
};

} // namespace rsmsim::store

// The log folded into the database on a thread of its own.  A connection's
// own checkpoint runs inside the commit that fills the log past its mark,
// so that one request in a thousand waited for the copy and its sync; here
// the committing connection only says that the log has grown, and a second
// connection of the same file copies the log in while the commits go on
// (a passive checkpoint: it waits for no one, and no commit waits for it).
// Should the log still grow far beyond the mark, the commit that finds it
// so folds it in itself, as before.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace rsmsim::store {

class Checkpointer {
  public:
    // Frames in the log that start a checkpoint (SQLite's own mark), and
    // the count at which the committing connection no longer leaves it to
    // this thread.
    static constexpr int kStartFrames = 1000;
    static constexpr int kInlineFrames = 16 * kStartFrames;

    // Takes over the checkpoints of committing, a connection of path.
    bool start(sqlite3* committing, const std::string& path, std::string& error);
    // Ends the thread and its connection; committing checkpoints by itself again.
    void stop();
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
    bool stopping_ = false;
};

} // namespace rsmsim::store

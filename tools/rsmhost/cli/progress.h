// Progress on a terminal for work that runs longer than a second: a line
// on standard error that says what is being done, how far (when the
// amount is known) and for how long, rewritten in place and cleared at the
// end.  Nothing when standard error is not a terminal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace rsmhost {

class Progress {
  public:
    // what: "init-world: writing the world"; shown: false to stay silent
    // (--json, -q).  $RSMHOST_PROGRESS_DELAY_MS replaces the second that
    // passes before the line appears.
    Progress(std::string what, bool shown);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // How far the work is, of total (bytes, records); from any thread.
    void update(std::uint64_t done, std::uint64_t total);

  private:
    void run();

    std::string what_;
    std::atomic<std::uint64_t> done_{0}, total_{0};
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool drawn_ = false;
    std::thread ticker_;
};

} // namespace rsmhost

// The service's log: one line per start, end, refused connection, database
// error and failure a client saw, in FILE.log beside the world (0600, kept
// below a size by turning the full file into FILE.log.1), and on standard
// error as well when the service runs in the foreground.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace rsmsim::service {

class Log {
  public:
    // The file is opened as the world's other files are: its own, no link.
    bool open(const std::string& path, bool toStderr, std::string& error);
    // Writes one line, with the time and the process; from any thread.
    void line(const std::string& text) noexcept;
    // Where lines go before the file is open (and when it cannot be).
    void toStderr(bool on) { toStderr_ = on; }

    static constexpr long kRotateBytes = 1 << 20;

  private:
    void rotate();
    void write(const std::string& text);

    std::mutex lock_;
    std::string path_;
    int fd_ = -1;
    long size_ = 0;
    bool toStderr_ = false;
};

} // namespace rsmsim::service

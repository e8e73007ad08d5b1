// The streaming read of trace files: a large buffer, one pass, lines cut at
// the buffer's end carried over, overlong lines counted as unreadable.
#include "trace_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <memory>
#include <optional>
#include <unistd.h>

namespace rsmhost::trace {

namespace {

constexpr size_t kBufferSize = 1 << 20;

class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

} // namespace

bool readTrace(const std::string& path, size_t file, Grouper& grouper, const UnreadableSink& unreadable,
               ReadTotals& totals, std::string& error, const std::function<bool()>& follow)
{
    // "-" is standard input, as for other tools that read files.
    FileHandle in(path == "-" ? ::dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd() < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    size_t held = 0;       // bytes of an unfinished line at the buffer's start
    bool overlong = false; // inside a line longer than the buffer
    std::uint64_t number = 0;
    totals.cutLastLine = false;
    std::optional<std::chrono::steady_clock::time_point> quietSince; // following: since the file stopped growing
    bool flushedWhileQuiet = false;

    auto take = [&](std::string_view text, bool cut) {
        ++number;
        ++totals.lines;
        std::optional<Line> line = parseLine(text);
        if (line) {
            grouper.line(*line, file, number, cut);
            return;
        }
        ++totals.unreadable;
        Unreadable bad{file, number, std::string(text.substr(0, Unreadable::kShownBytes))};
        if (unreadable) unreadable(bad);
    };

    for (;;) {
        ssize_t got = ::read(in.fd(), buffer.get() + held, kBufferSize - held);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = path + ": " + std::strerror(errno);
            grouper.flush();
            return false;
        }
        if (got == 0) {
            if (!follow) break;
            auto now = std::chrono::steady_clock::now();
            if (!quietSince) quietSince = now;
            if (!flushedWhileQuiet && now - *quietSince >= std::chrono::seconds(1)) {
                grouper.flush();
                flushedWhileQuiet = true;
            }
            if (!follow()) break;
            continue;
        }
        quietSince.reset();
        flushedWhileQuiet = false;
        totals.bytes += static_cast<std::uint64_t>(got);
        const char* begin = buffer.get();
        const char* end = begin + held + static_cast<size_t>(got);
        const char* at = begin;
        while (at < end) {
            const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
            if (!newline) break;
            if (overlong)
                overlong = false; // the rest of a line already counted
            else
                take(std::string_view(at, static_cast<size_t>(newline - at)), false);
            at = newline + 1;
        }
        held = static_cast<size_t>(end - at);
        if (held == kBufferSize) {
            // A line that fills the whole buffer is no line the library
            // writes: it is counted once and its rest skipped.
            if (!overlong) {
                ++number;
                ++totals.lines;
                ++totals.unreadable;
                if (unreadable) unreadable({file, number, std::string(begin, Unreadable::kShownBytes)});
            }
            overlong = true;
            held = 0;
        } else if (held > 0 && at != begin) {
            std::memmove(buffer.get(), at, held);
        }
    }
    // A last line without its newline: the writer was interrupted, or the
    // file was copied while it was being written.
    if (held > 0 && !overlong) {
        totals.cutLastLine = true;
        take(std::string_view(buffer.get(), held), true);
    }
    grouper.flush();
    return true;
}

} // namespace rsmhost::trace

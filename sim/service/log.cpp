#include "service/log.h"

#include "service/files.h"

#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace rsmsim::service {

bool Log::open(const std::string& path, bool toStderr, std::string& error)
{
    std::lock_guard<std::mutex> hold(lock_);
    toStderr_ = toStderr;
    path_ = path;
    fd_ = openPrivateFile(path, O_WRONLY | O_APPEND, error);
    if (fd_ < 0) return false;
    struct stat info {};
    size_ = ::fstat(fd_, &info) == 0 ? static_cast<long>(info.st_size) : 0;
    return true;
}

void Log::rotate()
{
    // One older file is kept; a line that cannot go to the file still goes
    // to standard error when that is on.
    std::string older = path_ + ".1";
    std::string ignored;
    ::close(fd_);
    fd_ = -1;
    if (::rename(path_.c_str(), older.c_str()) == 0) size_ = 0;
    fd_ = openPrivateFile(path_, O_WRONLY | O_APPEND, ignored);
}

void Log::line(const std::string& text) noexcept
{
    // A line that cannot be made for want of memory is lost, not the service.
    try {
        write(text);
    } catch (...) {
    }
}

void Log::write(const std::string& text)
{
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string line = std::string(stamp) + " rsmsimd[" + std::to_string(::getpid()) + "] " + text + "\n";

    std::lock_guard<std::mutex> hold(lock_);
    if (toStderr_) (void)!::write(2, line.data(), line.size());
    if (fd_ < 0) return;
    if (size_ + static_cast<long>(line.size()) > kRotateBytes) rotate();
    if (fd_ >= 0 && ::write(fd_, line.data(), line.size()) > 0) size_ += static_cast<long>(line.size());
}

} // namespace rsmsim::service

// The progress line: a thread that wakes twice a second once the delay has
// passed and rewrites the line with the figures the work last gave.
#include "cli/progress.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace rsmhost {

namespace {

std::chrono::milliseconds delay()
{
    const char* set = std::getenv("RSMHOST_PROGRESS_DELAY_MS");
    return std::chrono::milliseconds(set && *set ? std::strtoul(set, nullptr, 10) : 1000);
}

} // namespace

Progress::Progress(std::string what, bool shown) : what_(std::move(what))
{
    if (shown && ::isatty(STDERR_FILENO)) ticker_ = std::thread([this] { run(); });
}

Progress::~Progress()
{
    if (!ticker_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    ticker_.join();
}

void Progress::update(std::uint64_t done, std::uint64_t total)
{
    done_.store(done, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
}

void Progress::run()
{
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> hold(lock_);
    if (wake_.wait_for(hold, delay(), [this] { return stopping_; })) return;
    for (;;) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        const std::uint64_t done = done_.load(std::memory_order_relaxed);
        const std::uint64_t total = total_.load(std::memory_order_relaxed);
        std::string line = "\r\033[K" + what_;
        if (total > 0) line += " " + std::to_string(done * 100 / total) + "%";
        line += " (" + std::to_string(seconds) + " s)";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        drawn_ = true;
        if (wake_.wait_for(hold, std::chrono::milliseconds(500), [this] { return stopping_; })) break;
    }
    if (drawn_) std::fputs("\r\033[K", stderr); // the line goes once the work is done
}

} // namespace rsmhost

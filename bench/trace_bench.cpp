// The trace writer at its limit: the library's writer against spdlog's
// synchronous file logger flushing every line and against unbuffered
// fprintf, each writing the same line ("timestamp (line) [thread] Fn=...,
// rc=...") to a file of its own, on 1 and 8 threads.  Compare the
// items_per_second of one run side by side.
#include <benchmark/benchmark.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "frame/trace.h"

namespace {

const char* const kFunction = "CreateNtmsMediaPool";

// A fresh directory for one writer's file, with a trailing separator.
std::string freshDirectory(const char* writer)
{
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ravidevi-trace-bench-" + std::to_string(::getpid())) / writer;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

void LibraryWriter(benchmark::State& state)
{
    static std::string dir;
    if (state.thread_index() == 0) {
        dir = freshDirectory("library");
        rsmTraceSet(dir.c_str(), 1, 1);
    }
    for (auto _ : state)
        RSM_TRACE("Fn=%s, rc=%d\n", kFunction, 0);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        rsmTraceSet(nullptr, -1, -1);
        std::filesystem::remove_all(dir);
    }
}

// Unbuffered stdio, as the library's stream is: the timestamp and the
// thread id taken as the library takes them, then one fprintf of the line.
void UnbufferedFprintf(benchmark::State& state)
{
    static std::string dir;
    static FILE* file;
    if (state.thread_index() == 0) {
        dir = freshDirectory("fprintf");
        file = std::fopen((dir + "trace.txt").c_str(), "a+");
        std::setvbuf(file, nullptr, _IONBF, 0);
    }
    for (auto _ : state) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        char timestamp[48];
        std::snprintf(timestamp, sizeof timestamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", now.wYear, now.wMonth,
                      now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
        std::fprintf(file, "%s (%d) [%u] Fn=%s, rc=%d\n", timestamp, __LINE__, (unsigned)GetCurrentThreadId(),
                     kFunction, 0);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        std::fclose(file);
        std::filesystem::remove_all(dir);
    }
}

// spdlog's synchronous, thread-safe file logger, flushed after every line,
// with the source line taken from the call site.
void SpdlogFlushEveryLine(benchmark::State& state)
{
    static std::string dir;
    static std::shared_ptr<spdlog::logger> logger;
    if (state.thread_index() == 0) {
        dir = freshDirectory("spdlog");
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(dir + "trace.txt");
        logger = std::make_shared<spdlog::logger>("trace", sink);
        logger->set_pattern("%Y-%m-%d %H:%M:%S.%e (%#) [%t] %v");
        logger->set_level(spdlog::level::trace);
        logger->flush_on(spdlog::level::trace);
    }
    for (auto _ : state)
        logger->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, spdlog::level::info, "Fn={}, rc={}",
                    kFunction, 0);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        logger.reset();
        std::filesystem::remove_all(dir);
    }
}

BENCHMARK(LibraryWriter)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(SpdlogFlushEveryLine)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(UnbufferedFprintf)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

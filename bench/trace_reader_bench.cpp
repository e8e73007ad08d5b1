// The trace reader against the two plainest tools over the same file: `wc -l`
// (counting lines is the floor of any reading) and `grep -c Fn=` (finding
// the RSM results without grouping them).  The file is the demo's trace
// replicated to a million lines.  The tools run as processes; so does the
// reader (`rsmhost trace FILE --summary`), so that each figure includes one
// process start and the same file reading, and the ratios compare like with
// like.  The reader also runs in-process, without the start and the output.
// Figures are lines per second (items_per_second).
#include <benchmark/benchmark.h>

#include "trace_reader.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kLines = 1'000'000;

struct BigTrace {
    fs::path dir;
    fs::path file;
    std::uint64_t lines = 0;
};

// Runs a command line through the shell, its output into a file: grep
// stops at the first match when it sees that its output is /dev/null.
bool shell(const std::string& command, const fs::path& output)
{
    return std::system((command + " >'" + output.string() + "' 2>&1").c_str()) == 0;
}

// The directory to remove at exit; outlives the trace's own static.
fs::path* removeAtExit = nullptr;

const BigTrace& bigTrace()
{
    static BigTrace trace = [] {
        BigTrace made;
        std::string pattern = (fs::temp_directory_path() / "trace-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        made.dir = pattern;
        if (!shell("cd '" + made.dir.string() + "' && TMPDIR='" + made.dir.string() + "' " RSMHOST_BINARY " demo",
                   made.dir / "demo.out"))
            std::abort();
        std::string demo;
        for (const auto& entry : fs::directory_iterator(made.dir))
            if (entry.is_directory() && fs::exists(entry.path() / "rsmDllTrace.txt")) {
                std::ifstream in(entry.path() / "rsmDllTrace.txt", std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                demo = text.str();
            }
        std::uint64_t perCopy = static_cast<std::uint64_t>(std::count(demo.begin(), demo.end(), '\n'));
        if (perCopy == 0) std::abort();
        made.file = made.dir / "big.txt";
        std::ofstream out(made.file, std::ios::binary);
        for (; made.lines < kLines; made.lines += perCopy)
            out << demo;
        removeAtExit = new fs::path(made.dir);
        std::atexit([] { fs::remove_all(*removeAtExit); });
        return made;
    }();
    return trace;
}

void runEach(benchmark::State& state, const std::string& command)
{
    const BigTrace& trace = bigTrace();
    for (auto _ : state)
        if (!shell(command + " '" + trace.file.string() + "'", trace.dir / "out.txt"))
            state.SkipWithError(("failed: " + command).c_str());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * trace.lines));
}

void BM_WcLines(benchmark::State& state) { runEach(state, "wc -l"); }
void BM_GrepCountResults(benchmark::State& state) { runEach(state, "grep -c Fn="); }
void BM_ReaderProcess(benchmark::State& state) { runEach(state, RSMHOST_BINARY " trace --summary"); }

void BM_ReaderInProcess(benchmark::State& state)
{
    const BigTrace& trace = bigTrace();
    for (auto _ : state) {
        std::uint64_t calls = 0;
        rsmhost::trace::Grouper grouper([&](rsmhost::trace::Call&&) { ++calls; });
        rsmhost::trace::ReadTotals totals;
        std::string error;
        if (!rsmhost::trace::readTrace(trace.file.string(), 0, grouper, nullptr, totals, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(calls);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * trace.lines));
}

BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepCountResults)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaderProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaderInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

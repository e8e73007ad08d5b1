// The trace reader against the two plainest tools over the same file: `wc -l`
// (counting lines is the floor of any reading) and `grep -c Fn=` (finding
// the RSM results without grouping them).  The file is a real trace: the
// library run by eighteen host threads at once (trace_workload), cut to a
// million lines, and to ten million for the memory figures.  The tools run
// as processes; so does the reader, once per output (the summary, the JSON
// document, the JSON records, the picture with the summary, the picture
// with the text listing), so that each figure includes one process start
// and the same file reading, and the ratios compare like with like.  The
// reader also runs in-process, without the start and the output.
// Figures are lines per second (items_per_second) and each process's peak
// resident memory (peak_KB, from wait4).
#include <benchmark/benchmark.h>

#include "trace_reader.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct BigTrace {
    fs::path file;
    std::uint64_t lines = 0;
};

// The directory to remove at exit; outlives the traces' own static.
fs::path* removeAtExit = nullptr;

const fs::path& workDir()
{
    static fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "trace-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        removeAtExit = new fs::path(pattern);
        std::atexit([] { fs::remove_all(*removeAtExit); });
        return fs::path(pattern);
    }();
    return dir;
}

// Runs a command line through the shell, its output into a file (grep
// stops at the first match when it sees that its output is /dev/null);
// the peak resident memory of the command, in KB, or -1 when it failed.
long run(const std::string& command)
{
    const std::string line = "exec " + command + " >'" + (workDir() / "out.txt").string() + "' 2>&1";
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// A real trace of this many lines, made once per size.
const BigTrace& bigTrace(std::uint64_t lines)
{
    static std::map<std::uint64_t, BigTrace> made;
    auto found = made.find(lines);
    if (found != made.end()) return found->second;
    fs::path dir = workDir() / ("trace-" + std::to_string(lines));
    if (run(std::string(TRACE_WORKLOAD_BINARY " '") + dir.string() + "' --threads 18 --lines " +
            std::to_string(lines)) < 0)
        std::abort();
    return made[lines] = BigTrace{dir / "rsmDllTrace.txt", lines};
}

// Runs tool FILE options, the file being the trace of state.range(0) lines.
void runEach(benchmark::State& state, const std::string& tool, const std::string& options = "")
{
    const BigTrace& trace = bigTrace(static_cast<std::uint64_t>(state.range(0)));
    const std::string command = tool + " '" + trace.file.string() + "'" + options;
    long peak = 0;
    for (auto _ : state) {
        long kb = run(command);
        if (kb < 0) state.SkipWithError(("failed: " + command).c_str());
        peak = std::max(peak, kb);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * trace.lines));
    state.counters["peak_KB"] = static_cast<double>(peak);
}

const std::string kReader = RSMHOST_BINARY " trace";
std::string picture() { return " --svg '" + (workDir() / "timeline.svg").string() + "'"; }

void BM_WcLines(benchmark::State& state) { runEach(state, "wc -l"); }
void BM_GrepCountResults(benchmark::State& state) { runEach(state, "grep -c Fn="); }
void BM_ReaderSummary(benchmark::State& state) { runEach(state, kReader, " --summary"); }
void BM_ReaderJson(benchmark::State& state) { runEach(state, kReader, " --json"); }
void BM_ReaderJsonLines(benchmark::State& state) { runEach(state, kReader, " --json-lines"); }
void BM_ReaderSvgSummary(benchmark::State& state) { runEach(state, kReader, " --summary" + picture()); }
void BM_ReaderSvgListing(benchmark::State& state) { runEach(state, kReader, picture()); }
// One thread, one line after another: the reader's own cost per line.
void BM_ReaderJsonOneThread(benchmark::State& state) { runEach(state, kReader, " --json --threads 1"); }
void BM_ReaderSvgListingOneThread(benchmark::State& state) { runEach(state, kReader, picture() + " --threads 1"); }

void BM_ReaderInProcess(benchmark::State& state)
{
    const BigTrace& trace = bigTrace(static_cast<std::uint64_t>(state.range(0)));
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

// The reference first, then the reader's outputs; a million lines for the
// speed, ten million besides for the memory (run them with a filter on
// "/10000000").
#define TRACE_BENCHMARK(name)                                                                                          \
    BENCHMARK(name)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime()
TRACE_BENCHMARK(BM_WcLines);
TRACE_BENCHMARK(BM_GrepCountResults);
TRACE_BENCHMARK(BM_ReaderSummary);
TRACE_BENCHMARK(BM_ReaderJson);
TRACE_BENCHMARK(BM_ReaderJsonLines);
TRACE_BENCHMARK(BM_ReaderSvgSummary);
TRACE_BENCHMARK(BM_ReaderSvgListing);
TRACE_BENCHMARK(BM_ReaderJsonOneThread);
TRACE_BENCHMARK(BM_ReaderSvgListingOneThread);
TRACE_BENCHMARK(BM_ReaderInProcess);

} // namespace

// The world's service at 100, 10,000 and 100,000 cartridges, side by side:
// rsmhost allocate, show and show --pool end to end (a process each),
// init-world of 100,000 cartridges and from their export, opening the world
// (the service's start until it answers) with its peak and settled resident
// memory beside the floor of any open, SQLite reading every record of the
// same database (also at 1,000,000 cartridges), and one allocation and
// release over the socket.  Each size's world is made once, in a directory
// of its own, and its service stopped at the end.
#include "quiet_run.h"

#include <benchmark/benchmark.h>

#include <rsmsim/client.h>
#include <rsmsim/control.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A world of this many cartridges with the library pool built; made once.
const std::string& worldOf(long cartridges)
{
    static std::map<long, std::string> worlds;
    auto it = worlds.find(cartridges);
    if (it != worlds.end()) return it->second;
    fs::path dir = fs::temp_directory_path() / ("rsmsim-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string world = (dir / ("world-" + std::to_string(cartridges) + ".db")).string();
    std::string count = std::to_string(cartridges);
    if (runQuietly({RSMHOST_BINARY, "--world", world, "init-world", "--force", "--cartridges", count}) != 0 ||
        runQuietly({RSMHOST_BINARY, "--world", world, "build-pool", "LIB1", "LTO"}) != 0)
        std::fprintf(stderr, "cannot make the world of %ld cartridges\n", cartridges);
    return worlds.emplace(cartridges, world).first->second;
}

void stopService(const std::string& world)
{
    std::string error;
    rsmsim::stopWorldService(world, error);
}

void BM_RsmhostAllocate(benchmark::State& state)
{
    const std::string& world = worldOf(state.range(0));
    for (auto _ : state)
        if (runQuietly({RSMHOST_BINARY, "--world", world, "allocate"}) != 0) state.SkipWithError("allocate failed");
}

void BM_RsmhostShow(benchmark::State& state)
{
    const std::string& world = worldOf(state.range(0));
    for (auto _ : state)
        if (runQuietly({RSMHOST_BINARY, "--world", world, "show"}) != 0) state.SkipWithError("show failed");
}

// show narrowed to one pool: the library's pool, which holds none of the
// world's cartridges until they are allocated, so that the figure is the
// cost of finding them among all the others.
void BM_RsmhostShowPool(benchmark::State& state)
{
    const std::string& world = worldOf(state.range(0));
    for (auto _ : state)
        if (runQuietly({RSMHOST_BINARY, "--world", world, "show", "--pool", "Pools\\Main\\LIB1"}) != 0)
            state.SkipWithError("show --pool failed");
}

// Making a world of this many cartridges, and making it again from its
// export (the file's text in the page cache).
// (peak_MB: the highest peak resident memory of the runs.)
void BM_InitWorld(benchmark::State& state)
{
    const std::string world = worldOf(state.range(0)) + ".made";
    std::string count = std::to_string(state.range(0));
    long peak = 0, most = 0;
    for (auto _ : state) {
        if (runQuietly({RSMHOST_BINARY, "--world", world, "init-world", "--force", "--cartridges", count}, &peak) != 0)
            state.SkipWithError("init-world failed");
        most = std::max(most, peak);
    }
    state.counters["peak_MB"] = static_cast<double>(most) / 1e3;
}

void BM_InitWorldFromExport(benchmark::State& state)
{
    const std::string& world = worldOf(state.range(0));
    const std::string file = world + ".json";
    if (runQuietly({RSMHOST_BINARY, "--world", world, "export", file}) != 0) state.SkipWithError("export failed");
    const std::string copy = world + ".copy";
    long peak = 0, most = 0;
    for (auto _ : state) {
        if (runQuietly({RSMHOST_BINARY, "--world", copy, "init-world", "--force", "--from", file}, &peak) != 0)
            state.SkipWithError("init-world --from failed");
        most = std::max(most, peak);
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(most) / 1e3;
}

// The floor of any open: SQLite reading every record's body, in the order
// the service reads them, from the same database in the page cache.  False
// when the database cannot be read.
bool readEveryRecord(const std::string& world, std::size_t& bytes)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* rows = nullptr;
    bool opened = sqlite3_open_v2(world.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(db, "SELECT id, kind, body FROM records ORDER BY kind, ord", -1, &rows, nullptr) ==
                      SQLITE_OK;
    bytes = 0;
    while (rows && sqlite3_step(rows) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_blob(rows, 2));
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(rows, 2));
        benchmark::DoNotOptimize(sqlite3_column_text(rows, 0));
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return opened;
}

void BM_SqliteReadsEveryRecord(benchmark::State& state)
{
    const std::string& world = worldOf(state.range(0));
    stopService(world);
    std::size_t bytes = 0;
    for (auto _ : state)
        if (!readEveryRecord(world, bytes)) state.SkipWithError("cannot read the database");
    state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
}

// The service started on the world, until it says it is ready: the world
// read from its database into the model.  The service's process id, or -1.
pid_t startService(const std::string& world)
{
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t service = ::fork();
    if (service == 0) {
        ::close(ready[0]);
        std::string fd = std::to_string(ready[1]);
        ::execl(RSMSIMD_BINARY, RSMSIMD_BINARY, "--world", world.c_str(), "--ready-fd", fd.c_str(), nullptr);
        std::_Exit(126);
    }
    ::close(ready[1]);
    char word[64] = {};
    bool started = service > 0 && ::read(ready[0], word, sizeof word - 1) > 0 && std::strncmp(word, "ready", 5) == 0;
    ::close(ready[0]);
    return started ? service : -1;
}

void endService(const std::string& world, pid_t service)
{
    stopService(world);
    if (service > 0) ::waitpid(service, nullptr, 0);
}

// A figure of /proc/PID/status in kilobytes: VmRSS (resident now) or VmHWM
// (the peak of the process's life).
long statusKilobytes(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// From the service's start until it says it is ready, with the peak of the
// open and the resident memory once the service has settled, 3 s later.
void BM_OpenWorld(benchmark::State& state)
{
    const std::string& world = worldOf(state.range(0));
    long peak = 0, settled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        stopService(world);
        state.ResumeTiming();
        pid_t service = startService(world);
        if (service < 0) state.SkipWithError("the service did not start");
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        peak = statusKilobytes(service, "VmHWM:");
        settled = statusKilobytes(service, "VmRSS:");
        endService(world, service);
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["settled_MB"] = static_cast<double>(settled) / 1024.0;
}

// The open and its floor in one loop, each iteration one of each, the order
// swapped every time: the machine's moods (this one's speed moves by half
// from minute to minute and from one processor to another) fall on both
// alike, and the ratio of their sums is the open's figure.
void BM_OpenAgainstItsFloor(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const std::string& world = worldOf(state.range(0));
    stopService(world);
    Clock::duration spent[2] = {}; // 0: the floor, 1: the open
    bool openFirst = false;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            bool open = (turn == 0) == openFirst;
            Clock::time_point start = Clock::now();
            pid_t service = -1;
            if (open)
                service = startService(world);
            else if (!readEveryRecord(world, bytes))
                state.SkipWithError("cannot read the database");
            spent[open ? 1 : 0] += Clock::now() - start;
            if (open) {
                if (service < 0) state.SkipWithError("the service did not start");
                endService(world, service);
            }
        }
        openFirst = !openFirst;
    }
    auto perRun = [&](Clock::duration d) {
        return state.iterations()
                   ? std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations())
                   : 0.0;
    };
    state.counters["floor_ms"] = perRun(spent[0]);
    state.counters["open_ms"] = perRun(spent[1]);
    state.counters["ratio"] = spent[0].count() ? perRun(spent[1]) / perRun(spent[0]) : 0.0;
}

// One allocation and its release through the socket, from a client that
// keeps its connection and session: the model's cost and the commit.
void BM_AllocateAndRelease(benchmark::State& state)
{
    const std::string& world = worldOf(state.range(0));
    std::string error;
    if (!rsmsim::useWorld(world, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    HANDLE session = OpenNtmsSessionA(nullptr, "bench", 0);
    // RSM allocates from application pools only: the library pool, which
    // takes its media from Free\LTO by its policy.
    std::optional<NTMS_GUID> pool = rsmsim::findPool("Pools\\Main\\LIB1");
    if (!pool) {
        state.SkipWithError("no Pools\\Main\\LIB1");
        return;
    }
    for (auto _ : state) {
        NTMS_GUID media{};
        if (AllocateNtmsMedia(session, &*pool, nullptr, &media, NTMS_ALLOCATE_NEW | NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE,
                              0, nullptr) != 0 ||
            DeallocateNtmsMedia(session, &media, 0) != 0)
            state.SkipWithError("allocate or release failed");
    }
    CloseNtmsSession(session);
    rsmsim::useLocalWorld();
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond); }
// The open and its floor also at a million cartridges (making that world
// takes a while; --benchmark_filter='/(100|10000|100000)$' leaves it out).
void openSizes(benchmark::internal::Benchmark* b)
{
    sizes(b);
    b->Arg(1000000);
}

BENCHMARK(BM_RsmhostAllocate)->Apply(sizes)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RsmhostShow)->Apply(sizes)->Iterations(2)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RsmhostShowPool)->Apply(sizes)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_InitWorld)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_InitWorldFromExport)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SqliteReadsEveryRecord)->Apply(openSizes)->Iterations(2)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenWorld)->Apply(openSizes)->Iterations(2)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenAgainstItsFloor)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AllocateAndRelease)->Apply(sizes)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The worlds' services and directories go with the run.
    fs::path dir = fs::temp_directory_path() / ("rsmsim-bench-" + std::to_string(::getpid()));
    std::error_code ignored;
    if (fs::exists(dir, ignored))
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".db") stopService(entry.path().string());
    fs::remove_all(dir, ignored);
    return 0;
}

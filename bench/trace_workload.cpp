// Writes a real trace: the library, linked with the in-memory stand-in, run
// by several host threads at once with its trace on.  Each thread takes
// volumes their whole way (allocation, label, mount, dismount, query, eject,
// release) in sessions of its own, and now and then asks for a volume that
// is not there, so the trace holds failed calls too.  The trace reader's
// benchmark reads what this writes, and so does the picture in the docs.
//
//   trace_workload DIR [--threads N] [--lines N] [--rounds N] [--pause-ms N] [--wait-ms N]
//
// --lines runs until the trace holds about that many lines; --rounds runs
// that many volume ways per thread instead.  --pause-ms lets each thread
// pause up to that long (at random) between calls, as a host does its own
// work between them.  --wait-ms lets allocations and mounts wait that long
// for a cartridge or a drive that another thread holds (there are four
// drives), in real time, as they do against RSM.
#include "ravidevi.h"

#include <rsmsim/control.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    std::string dir;
    int threads = 8;
    std::uint64_t lines = 0;
    int rounds = 3;
    int pauseMs = 0;
    int waitMs = 0;
};

int RSM_CDECL operatorMessage(char* buffer, int, const char* volser, DWORD slot, const char* library)
{
    std::snprintf(buffer, 260, "Please remove volume %s from slot %u of library %s", volser, (unsigned)slot, library);
    return 0;
}

// The default world with a cartridge for every thread and some to spare.
void buildWorld(int threads)
{
    rsmsim::reset();
    rsmsim::DefaultWorld world = rsmsim::buildDefaultWorld();
    for (int i = 0; i < threads + 8; ++i) {
        DWORD number = 21 + static_cast<DWORD>(i);
        rsmsim::CartridgeSpec spec;
        spec.library = world.library;
        spec.mediaType = world.mediaType;
        spec.homeSlot = rsmsim::addSlot(world.library, number);
        char barCode[16];
        std::snprintf(barCode, sizeof barCode, "WRK%03d", i + 1);
        spec.barCode = barCode;
        spec.sequenceNumber = std::to_string(100 + i);
        rsmsim::addCartridge(spec);
    }
}

class Pacer {
  public:
    Pacer(int pauseMs, unsigned seed) : pauseMs_(pauseMs), random_(seed) {}
    void operator()()
    {
        if (pauseMs_ <= 0) return;
        std::uniform_int_distribution<int> ms(0, pauseMs_);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms(random_)));
    }

  private:
    int pauseMs_;
    std::mt19937 random_;
};

void buildPool()
{
    HANDLE session = INVALID_HANDLE_VALUE;
    NTMS_GUID pool{};
    RsmStatus status{};
    rsmLibInitialize(&session, &pool, "LIB1", &status);
    rsmBuildMediaPool(session, "LIB1", "LTO", &status);
    rsmTerminate(session);
}

void volumeWay(const std::string& volser, Pacer& pause, bool askForMissing, DWORD waitMs)
{
    HANDLE session = INVALID_HANDLE_VALUE;
    NTMS_GUID pool{};
    RsmStatus status{};
    if (rsmLibInitialize(&session, &pool, "LIB1", &status) != RSM_SUCCESS) return;
    pause();
    RsmExt ext{};
    ext.session = session;
    ext.mediaPool = pool;
    if (rsmAllocateFromScratch(&ext, waitMs, &status) == RSM_SUCCESS) {
        pause();
        // An ANSI volume label: "VOL1", the serial, the standard's version.
        std::vector<char> label(80, ' ');
        std::memcpy(label.data(), "VOL1", 4);
        std::memcpy(label.data() + 4, volser.data(), std::min<size_t>(volser.size(), 6));
        label[79] = '4';
        rsmUpdateRsmDB(session, &ext.LMID, &ext.partId, volser.c_str(), 80, label.data(), &status);
        pause();
        rsmMountMedia(&ext, NTMS_MOUNT_READ | NTMS_MOUNT_WRITE, waitMs, &status);
        // The host writes to the volume: it holds the drive a while.
        for (int i = 0; i < 6; ++i)
            pause();
        rsmDismount(session, &ext.LMID, &status);
        pause();
        DWORD online = 0;
        rsmQueryMedia(volser.c_str(), session, &pool, &online, &status);
        char barCode[64] = {}, sequence[32] = {};
        DWORD barCodeLength = 0;
        rsmGetPData(session, &ext.PMID, barCode, &barCodeLength, sequence, &status);
        pause();
        rsmEjectMedia(volser.c_str(), session, &pool, &status);
        pause();
        rsmDelete(volser.c_str(), session, &pool, &status);
    }
    if (askForMissing) {
        pause();
        DWORD online = 0;
        rsmQueryMedia("NOSUCH", session, &pool, &online, &status);
    }
    rsmTerminate(session);
}

bool parse(int argc, char** argv, Options& options)
{
    if (argc < 2 || argv[1][0] == '-') return false;
    options.dir = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        long value = std::strtol(argv[i + 1], nullptr, 10);
        if (value < 0) return false;
        if (name == "--threads" && value > 0)
            options.threads = static_cast<int>(value);
        else if (name == "--lines")
            options.lines = static_cast<std::uint64_t>(value);
        else if (name == "--rounds")
            options.rounds = static_cast<int>(value);
        else if (name == "--pause-ms")
            options.pauseMs = static_cast<int>(value);
        else if (name == "--wait-ms")
            options.waitMs = static_cast<int>(value);
        else
            return false;
    }
    return argc % 2 == 0;
}

// The offset just past the limit'th newline, or the file's size.
std::uint64_t offsetAfterLines(const std::filesystem::path& file, std::uint64_t limit)
{
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return 0;
    std::uint64_t lines = 0, offset = 0;
    char buffer[1 << 16];
    for (size_t got; lines < limit && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        for (size_t i = 0; i < got && lines < limit; ++i, ++offset)
            lines += buffer[i] == '\n';
    std::fclose(in);
    return offset;
}

std::uint64_t linesIn(const std::filesystem::path& file)
{
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return 0;
    std::uint64_t lines = 0;
    char buffer[1 << 16];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        for (size_t i = 0; i < got; ++i)
            lines += buffer[i] == '\n';
    std::fclose(in);
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: trace_workload DIR [--threads N] [--lines N] [--rounds N] [--pause-ms N] [--wait-ms N]\n");
        return 2;
    }
    std::filesystem::create_directories(options.dir);
    const std::filesystem::path file = std::filesystem::path(options.dir) / "rsmDllTrace.txt";
    std::filesystem::remove(file);
    std::string dir = options.dir + "/";

    rsmsim::setCallLog(false);
    buildWorld(options.threads);
    rsmsim::setRealSleep(options.waitMs > 0);
    rsmTraceSet(dir.c_str(), 1, 1);
    RsmSysInfo info{};
    info.version = RSM_SYSINFO_VERSION;
    std::strcpy(info.TopPoolName, "Pools");
    std::strcpy(info.ApplName, "Server");
    std::strcpy(info.InstanceName, "Main");
    info.FormatMsgFn = operatorMessage;
    RsmStatus status{};
    if (rsmSysInitialize(&info, &status) != RSM_SUCCESS) {
        std::fprintf(stderr, "trace_workload: rsmSysInitialize failed\n");
        return 1;
    }
    buildPool();

    // With a line target, one round tells how many lines a round writes.
    int rounds = options.rounds;
    if (options.lines) {
        std::uint64_t before = linesIn(file);
        Pacer none(0, 0);
        for (int round = 0; round < 4; ++round)
            volumeWay("CAL00" + std::to_string(round), none, round == 3, 0);
        std::uint64_t perRound = std::max<std::uint64_t>(1, (linesIn(file) - before) / 4);
        std::uint64_t perThread = options.lines / perRound / static_cast<std::uint64_t>(options.threads) + 1;
        rounds = static_cast<int>(std::max<std::uint64_t>(1, perThread));
    }

    std::vector<std::thread> threads;
    for (int t = 0; t < options.threads; ++t)
        threads.emplace_back([&, t] {
            Pacer pause(options.pauseMs, static_cast<unsigned>(t) + 1);
            for (int round = 0; round < rounds; ++round) {
                char volser[16];
                std::snprintf(volser, sizeof volser, "T%02d%03d", t % 100, round % 1000);
                volumeWay(volser, pause, round % 4 == 3, static_cast<DWORD>(options.waitMs));
            }
        });
    for (auto& thread : threads)
        thread.join();
    rsmTraceSet(dir.c_str(), 0, 0);
    // The rounds' lengths vary with what the other threads hold: the trace
    // is cut at a line's end to the number asked for.
    if (options.lines) std::filesystem::resize_file(file, offsetAfterLines(file, options.lines));
    std::printf("%s: %llu lines, %d threads\n", file.c_str(), static_cast<unsigned long long>(linesIn(file)),
                options.threads);
    return 0;
}

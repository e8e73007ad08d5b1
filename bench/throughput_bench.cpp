// The world's service under load: allocations and their releases per
// second from 1, 4 and 16 clients at once, each on a connection of its own
// with a session of its own, beside a bare SQLite program that makes the
// same row changes (the world's header, the logical media's row, the
// cartridge's row) in WAL mode with one transaction per operation, one
// connection per client.  The service runs once with its requests carrying
// ids, whose answers it keeps with each change, and once without, so that
// the record's cost shows beside the rest.
#include "quiet_run.h"

#include <benchmark/benchmark.h>

#include <wire/procedures.h>
#include <wire/protocol.h>

#include <rsmsim/client.h>
#include <rsmsim/control.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace rsmsim::wire;

fs::path benchDir()
{
    static fs::path dir = [] {
        fs::path made = fs::temp_directory_path() / ("rsmsim-throughput-" + std::to_string(::getpid()));
        fs::create_directories(made);
        return made;
    }();
    return dir;
}

// A world of 1,000 cartridges with its library pool, and that pool's id.
struct World {
    std::string path;
    NTMS_GUID pool{};
    bool ok = false;
};

const World& world()
{
    static World w = [] {
        World made;
        made.path = (benchDir() / "world.db").string();
        if (runQuietly({RSMHOST_BINARY, "--world", made.path, "init-world", "--cartridges", "1000"}) != 0 ||
            runQuietly({RSMHOST_BINARY, "--world", made.path, "build-pool", "LIB1", "LTO"}) != 0)
            return made;
        std::string error;
        if (!rsmsim::useWorld(made.path, error)) return made;
        std::optional<NTMS_GUID> pool = rsmsim::findPool("Pools\\Main\\LIB1");
        rsmsim::useLocalWorld();
        if (!pool) return made;
        made.pool = *pool;
        made.ok = true;
        return made;
    }();
    return w;
}

// One client: its own connection and session, and its own id.
class Client {
  public:
    explicit Client(const std::string& worldPath, bool withIds) : withIds_(withIds)
    {
        std::string socket = socketPath(worldPath);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        Writer hello;
        hello(Proc::Hello, std::string(kMagic, sizeof kMagic), kVersion);
        std::string answer;
        if (!sendMessage(fd_, hello.bytes()) || receiveMessage(fd_, answer) != Received::Message) return;
        static std::mutex idLock;
        static std::mt19937_64 random(std::random_device{}());
        {
            std::lock_guard<std::mutex> hold(idLock);
            for (size_t i = 0; i < kClientIdBytes; ++i)
                id_.push_back(static_cast<char>(random() & 0xFF));
        }
        OpenOut opened;
        if (!ask(Proc::OpenSession, OpenIn{std::string("bench"), 0}, opened)) return;
        session_ = opened.session;
        ok_ = session_ != INVALID_HANDLE_VALUE;
    }
    ~Client()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }

    bool allocateAndRelease(const NTMS_GUID& pool)
    {
        IdOut allocated;
        AllocateIn allocate{
            session_, pool,        std::nullopt, true, NTMS_ALLOCATE_NEW | NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE,
            0,        std::nullopt};
        if (!ask(Proc::Allocate, allocate, allocated) || allocated.result != 0) return false;
        ResultOut released;
        return ask(Proc::Deallocate, DeallocateIn{session_, allocated.id, 0}, released) && released.result == 0;
    }

  private:
    template <class In, class Out> bool ask(Proc proc, const In& in, Out& out)
    {
        Writer request;
        if (withIds_) request(Proc::Once, id_, ++sequence_);
        request(proc, in);
        std::string answer;
        if (!sendMessage(fd_, request.bytes())) return false;
        do {
            if (receiveMessage(fd_, answer) != Received::Message) return false;
        } while (answer.size() == 1 && static_cast<Status>(answer[0]) == Status::Working);
        Reader reader(answer);
        Status status{};
        return reader(status, out) && reader.finished() && status == Status::Ok;
    }

    int fd_ = -1;
    bool withIds_;
    bool ok_ = false;
    std::string id_;
    std::uint64_t sequence_ = 0;
    HANDLE session_ = nullptr;
};

void BM_Service(benchmark::State& state)
{
    const World& w = world();
    if (!w.ok) {
        state.SkipWithError("cannot make the world");
        return;
    }
    Client client(w.path, state.range(0) != 0);
    if (!client.ok()) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state)
        if (!client.allocateAndRelease(w.pool)) {
            state.SkipWithError("allocate or release failed");
            break;
        }
    state.SetItemsProcessed(state.iterations());
}

// The bare program: per operation one transaction that writes the header
// and the rows the service writes for it, with bodies of their sizes.
struct Bare {
    sqlite3* db = nullptr;
    Bare()
    {
        std::string path = (benchDir() / "bare.db").string();
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(db, 10000);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                     "CREATE TABLE IF NOT EXISTS records(id TEXT PRIMARY KEY, kind INTEGER NOT NULL,"
                     " ord INTEGER NOT NULL, body BLOB NOT NULL);",
                     nullptr, nullptr, nullptr);
    }
    ~Bare() { sqlite3_close_v2(db); }

    bool change(const std::string& logical, const std::string& cartridge, bool allocate)
    {
        static const std::string header(220, 'h');
        static const std::string logicalBody(140, 'l');
        static const std::string cartridgeBody(330, 'c');
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        sqlite3_stmt* meta = nullptr;
        sqlite3_prepare_v2(
            db, "INSERT INTO meta(key, value) VALUES('header', ?1) ON CONFLICT(key) DO UPDATE SET value = ?1", -1,
            &meta, nullptr);
        sqlite3_bind_text(meta, 1, header.data(), static_cast<int>(header.size()), SQLITE_STATIC);
        bool ok = sqlite3_step(meta) == SQLITE_DONE;
        sqlite3_finalize(meta);
        auto put = [&](const std::string& id, const std::string& body) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db,
                               "INSERT INTO records(id, kind, ord, body) VALUES(?1, 4, 1, ?2)"
                               " ON CONFLICT(id) DO UPDATE SET body = ?2",
                               -1, &s, nullptr);
            sqlite3_bind_text(s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
            sqlite3_bind_blob(s, 2, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
            bool done = sqlite3_step(s) == SQLITE_DONE;
            sqlite3_finalize(s);
            return done;
        };
        if (allocate) {
            ok = ok && put(logical, logicalBody);
        } else {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "DELETE FROM records WHERE id = ?1", -1, &s, nullptr);
            sqlite3_bind_text(s, 1, logical.data(), static_cast<int>(logical.size()), SQLITE_STATIC);
            ok = ok && sqlite3_step(s) == SQLITE_DONE;
            sqlite3_finalize(s);
        }
        ok = ok && put(cartridge, cartridgeBody);
        return sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }
};

void BM_BareSqlite(benchmark::State& state)
{
    Bare bare;
    std::string cartridge = "{cartridge-" + std::to_string(state.thread_index()) + "}";
    std::uint64_t n = 0;
    for (auto _ : state) {
        std::string logical = "{logical-" + std::to_string(state.thread_index()) + "-" + std::to_string(++n) + "}";
        if (!bare.change(logical, cartridge, true) || !bare.change(logical, cartridge, false)) {
            state.SkipWithError("a transaction failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Service)->ArgName("ids")->Arg(1)->Arg(0)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(BM_BareSqlite)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string error;
    if (fs::exists(benchDir() / "world.db")) rsmsim::stopWorldService((benchDir() / "world.db").string(), error);
    std::error_code ignored;
    fs::remove_all(benchDir(), ignored);
    return 0;
}

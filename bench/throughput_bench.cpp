// The world's service under load: allocations and their releases per
// second from 1, 4 and 16 clients at once, each on a connection of its own
// with a session of its own, on a world of 10,000 cartridges, beside a
// bare SQLite program that makes the same row changes (the world's header,
// the logical media's row, the side's row) on a copy of the same database
// in WAL mode with one transaction per operation, one connection per
// client.  The service runs once with its requests carrying
// ids, whose answers it keeps with each change, and once without, so that
// the record's cost shows beside the rest.
#include "quiet_run.h"

#include <benchmark/benchmark.h>

#include <wire/procedures.h>
#include <wire/protocol.h>
#include <wire/ready_wait.h>

#include <rsmsim/client.h>
#include <rsmsim/control.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <atomic>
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

// Made on the first call and reused afterwards. The process id in the name keeps runs at the same
// time apart, and the static's one-time initialisation lets client threads call this together.
fs::path benchDir()
{
    static fs::path dir = [] {
        fs::path made = fs::temp_directory_path() / ("rsmsim-throughput-" + std::to_string(::getpid()));
        fs::create_directories(made);
        return made;
    }();
    return dir;
}

// A world of 10,000 cartridges with its library pool, and that pool's id.
struct World {
    std::string path;
    NTMS_GUID pool{};
    bool ok = false;
};

// The first caller builds the world while other threads wait on the static. A failure is kept too:
// ok stays false and later calls do not try again.
const World& world()
{
    static World w = [] {
        World made;
        made.path = (benchDir() / "world.db").string();
        if (runQuietly({RSMHOST_BINARY, "--world", made.path, "init-world", "--cartridges", "10000"}) != 0 ||
            runQuietly({RSMHOST_BINARY, "--world", made.path, "build-pool", "LIB1", "LTO"}) != 0)
            return made;
        std::string error;
        // The library is pointed at the world only to look up the pool's id, then put back to its
        // local world. The clients below speak to the socket themselves.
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
    // Connects, greets, draws the client id and opens a session, in that order. ok_ is set only at
    // the end, so any early return leaves a client that reports false and whose descriptor the
    // destructor still closes.
    explicit Client(const std::string& worldPath, bool withIds) : withIds_(withIds)
    {
        std::string socket = socketPath(worldPath);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        Writer hello;
        // The magic is passed with its explicit size, so it is sent whole without relying on a
        // terminating zero.
        hello(Proc::Hello, std::string(kMagic, sizeof kMagic), kVersion);
        std::string answer;
        if (!sendMessage(fd_, hello.bytes()) || receiveMessage(fd_, answer) != Received::Message) return;
        static std::mutex idLock;
        static std::mt19937_64 random(std::random_device{}());
        {
            // The generator is shared by clients built on several threads and is not thread-safe
            // itself, so the lock covers the whole id.
            std::lock_guard<std::mutex> hold(idLock);
            for (size_t i = 0; i < kClientIdBytes; ++i)
                id_.push_back(static_cast<char>(random() & 0xFF));
        }
        // This already goes through ask(), so with ids on it is the client's request number 1, and
        // id_ has to be filled before it.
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

    // id is written only on success. ask() tells whether an answer came back, and result whether
    // the allocation itself worked, so both are checked.
    bool allocate(const NTMS_GUID& pool, NTMS_GUID& id)
    {
        IdOut allocated;
        AllocateIn allocate{
            session_, pool,        std::nullopt, true, NTMS_ALLOCATE_NEW | NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE,
            0,        std::nullopt};
        if (!ask(Proc::Allocate, allocate, allocated) || allocated.result != 0) return false;
        id = allocated.id;
        return true;
    }
    bool release(const NTMS_GUID& id)
    {
        ResultOut released;
        return ask(Proc::Deallocate, DeallocateIn{session_, id, 0}, released) && released.result == 0;
    }
    // The release runs only when the allocation succeeded, so each successful call is two requests
    // and leaves nothing allocated.
    bool allocateAndRelease(const NTMS_GUID& pool)
    {
        NTMS_GUID id{};
        return allocate(pool, id) && release(id);
    }

  private:
    // Sends one request and decodes its answer into out. True means a well-formed answer with
    // status Ok; the operation's own result code is inside out and is left to the caller.
    template <class In, class Out> bool ask(Proc proc, const In& in, Out& out)
    {
        Writer request;
        // The id and sequence number go ahead of the procedure in the same message. The number is
        // raised before use, so it starts at 1 and does not repeat within a client.
        if (withIds_) request(Proc::Once, id_, ++sequence_);
        request(proc, in);
        std::string answer;
        if (!sendMessage(fd_, request.bytes())) return false;
        // A message of the single byte Working means the answer is still to come, so reading goes
        // on. The limit applies to each wait anew, not to the whole request.
        do {
            // Waited for as the stand-in's client waits.
            if (!answers_.wait(fd_, 30000) || receiveMessage(fd_, answer) != Received::Message) return false;
        } while (answer.size() == 1 && static_cast<Status>(answer[0]) == Status::Working);
        Reader reader(answer);
        Status status{};
        // finished() rejects an answer with bytes left over after out has been read.
        return reader(status, out) && reader.finished() && status == Status::Ok;
    }

    int fd_ = -1;
    ReadyWait answers_;
    bool withIds_;
    bool ok_ = false;
    std::string id_;
    std::uint64_t sequence_ = 0;
    HANDLE session_ = nullptr;
};

// Runs once in each benchmark thread, so each thread has its own Client. Connecting and opening
// the session happen before the loop and are not timed.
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
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("allocate or release failed");
            break;
        }
    // One item is an allocation together with its release, so the rate counts pairs, not requests.
    state.SetItemsProcessed(state.iterations());
}

// The bare program: per operation one transaction that makes the row
// changes the service makes for it, on a copy of the same database: the
// world's header, the new logical media's row (its id after every other,
// as the service's ids are, and its place after every other), and the
// side's row; the release deletes the logical media's row again.  The
// bodies are the service's own, read from a copy taken while one volume
// was allocated.
struct BareWorld {
    std::string path;
    std::string header;
    std::string logicalBody;
    std::vector<std::pair<std::string, std::string>> sides; // id, body
    std::uint64_t firstId = 0;
    // One past the highest ord in the copy: if that is 500, new rows start at 501.
    long long firstOrd = 0;
    bool ok = false;
};

const BareWorld& bareWorld()
{
    static BareWorld b = [] {
        BareWorld made;
        const World& w = world();
        if (!w.ok) return made;
        Client client(w.path, true);
        NTMS_GUID allocated{};
        if (!client.ok() || !client.allocate(w.pool, allocated)) return made;
        made.path = (benchDir() / "bare.db").string();
        sqlite3* source = nullptr;
        sqlite3_open_v2(w.path.c_str(), &source, SQLITE_OPEN_READONLY, nullptr);
        // VACUUM INTO writes a consistent copy while the service keeps the source open. It needs a
        // target that does not already hold a database, which the per-process directory provides.
        std::string into = "VACUUM INTO '" + made.path + "'";
        bool copied = sqlite3_exec(source, into.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close_v2(source);
        // The release comes first in the condition so that the volume is given back even when the
        // copy failed.
        if (!client.release(allocated) || !copied) return made;
        sqlite3* db = nullptr;
        sqlite3_open_v2(made.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // Runs a query and hands each row to the callback as a column reader. A statement that
        // cannot be prepared yields no rows, leaving the fields empty for the final check to
        // catch.
        auto rows = [&](const char* sql, auto&& each) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
            while (s && sqlite3_step(s) == SQLITE_ROW) {
                auto text = [&](int column) {
                    const char* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
                    // The length comes from SQLite, so bodies containing zero bytes survive; an
                    // empty blob comes back as a null pointer and becomes an empty string.
                    return std::string(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(s, column)));
                };
                each(text);
            }
            sqlite3_finalize(s);
        };
        rows("SELECT value FROM meta WHERE key = 'header'", [&](auto text) { made.header = text(0); });
        rows("SELECT body FROM records WHERE kind = 5 LIMIT 1", [&](auto text) { made.logicalBody = text(0); });
        rows("SELECT id, body FROM records WHERE kind = 4 LIMIT 64",
             [&](auto text) { made.sides.emplace_back(text(0), text(1)); });
        rows("SELECT MAX(ord) FROM records", [&](auto text) { made.firstOrd = std::stoll(text(0)) + 1; });
        // Must follow the queries above, which need the kind 5 row for its body. WAL mode is
        // stored in the database file, so the connections opened later find it set.
        sqlite3_exec(db, "DELETE FROM records WHERE kind = 5; PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
        made.firstId = 0x40000000;
        // Sixteen sides are required so that each of up to 16 threads can update a row of its own.
        made.ok = !made.header.empty() && !made.logicalBody.empty() && made.sides.size() >= 16;
        return made;
    }();
    return b;
}

class Bare {
  public:
    Bare()
    {
        // NOMUTEX drops SQLite's own locking, which holds as long as each Bare stays on the one
        // thread that made it.
        sqlite3_open_v2(bareWorld().path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        // SQLite allows one writer at a time. Waiting up to 10 seconds lets the clients queue
        // instead of failing at once as busy.
        sqlite3_busy_timeout(db_, 10000);
        // Unlike the journal mode, this setting belongs to the connection, so each one has to make
        // it.
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        auto prepare = [&](const char* sql) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
            return s;
        };
        header_ = prepare("INSERT INTO meta(key, value) VALUES('header', ?1)"
                          " ON CONFLICT(key) DO UPDATE SET value = ?1");
        insert_ = prepare("INSERT INTO records(id, kind, ord, body) VALUES(?1, 5, ?2, ?3)");
        remove_ = prepare("DELETE FROM records WHERE id = ?1");
        side_ = prepare("UPDATE records SET body = ?2 WHERE id = ?1");
    }
    ~Bare()
    {
        for (sqlite3_stmt* s : {header_, insert_, remove_, side_})
            sqlite3_finalize(s);
        sqlite3_close_v2(db_);
    }

    // Makes one operation's row changes in one transaction. After a failed step the later ones are
    // skipped and everything is rolled back.
    bool change(const std::string& logical, long long ord, const std::pair<std::string, std::string>& side,
                bool allocate)
    {
        const BareWorld& b = bareWorld();
        // IMMEDIATE takes the write lock at the start, so any wait for other clients happens here
        // and not halfway through the changes.
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        // SQLITE_STATIC makes SQLite keep the pointer without copying. The buffers need to live
        // only until the step, since each call binds its values again before stepping.
        sqlite3_bind_text(header_, 1, b.header.data(), static_cast<int>(b.header.size()), SQLITE_STATIC);
        bool ok = step(header_);
        if (allocate) {
            sqlite3_bind_text(insert_, 1, logical.data(), static_cast<int>(logical.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert_, 2, ord);
            sqlite3_bind_blob(insert_, 3, b.logicalBody.data(), static_cast<int>(b.logicalBody.size()), SQLITE_STATIC);
            ok = ok && step(insert_);
        } else {
            sqlite3_bind_text(remove_, 1, logical.data(), static_cast<int>(logical.size()), SQLITE_STATIC);
            ok = ok && step(remove_);
        }
        sqlite3_bind_text(side_, 1, side.first.data(), static_cast<int>(side.first.size()), SQLITE_STATIC);
        sqlite3_bind_blob(side_, 2, side.second.data(), static_cast<int>(side.second.size()), SQLITE_STATIC);
        ok = ok && step(side_);
        return sqlite3_exec(db_, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }

  private:
    static bool step(sqlite3_stmt* s)
    {
        bool done = sqlite3_step(s) == SQLITE_DONE;
        // Reset on failure as well: a statement left active could not be bound again by the next
        // call.
        sqlite3_reset(s);
        return done;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* header_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* side_ = nullptr;
};

void BM_BareSqlite(benchmark::State& state)
{
    const BareWorld& b = bareWorld();
    if (!b.ok) {
        state.SkipWithError("cannot copy the world");
        return;
    }
    // The ids and places of new records grow across every client, as the service's do.
    static std::atomic<std::uint64_t> made{0};
    Bare bare;
    const auto& side = b.sides[static_cast<size_t>(state.thread_index()) % b.sides.size()];
    char logical[40];
    for (auto _ : state) {
        // Relaxed order is enough because only the number's uniqueness matters. The counter is not
        // reset between runs, so ids do not repeat.
        std::uint64_t n = made.fetch_add(1, std::memory_order_relaxed);
        // With firstId 0x40000000 and n = 5 the id starts {40000005-. The text is 38 characters,
        // which fits the buffer with its terminating zero.
        std::snprintf(logical, sizeof logical, "{%08llX-5253-000B-8052-534D53494D01}",
                      static_cast<unsigned long long>(b.firstId + n));
        long long ord = b.firstOrd + static_cast<long long>(n);
        // The second call deletes the row the first inserted, so the table keeps its size however
        // long the run lasts.
        if (!bare.change(logical, ord, side, true) || !bare.change(logical, ord, side, false)) {
            state.SkipWithError("a transaction failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Argument 1 sends ids and 0 does not. Real time is used because the work is done in the service's
// process, whose processor time would not be counted here.
BENCHMARK(BM_Service)->ArgName("ids")->Arg(1)->Arg(0)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(BM_BareSqlite)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string error;
    // The service is stopped before its database is deleted. The check skips this when the chosen
    // benchmarks never made a world; benchDir() may then create the directory just for it to be
    // removed below.
    if (fs::exists(benchDir() / "world.db")) rsmsim::stopWorldService((benchDir() / "world.db").string(), error);
    std::error_code ignored;
    fs::remove_all(benchDir(), ignored);
    return 0;
}

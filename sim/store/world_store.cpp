// The SQLite side of a stored world.  Every statement takes its values as
// bound parameters.
//
//   statements  prepared statements, bound values, one transaction
//   open        the schema and its format
//   read        the world whole or record by record, the host's settings
//   write       the header, records changed, the world replaced whole
#include "world_store.h"

#include "checkpointer.h"
#include "record_form.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rsmsim::store {

const char* const kKinds[8] = {"mediaTypes", "libraries",    "drives", "slots",
                               "cartridges", "logicalMedia", "pools",  "operatorRequests"};

namespace {

constexpr int kKindCount = 8;

struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

Statement prepare(sqlite3* db, const char* sql, std::string& error)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return nullptr;
    }
    return Statement(statement);
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* statement, int index)
{
    const unsigned char* text = sqlite3_column_text(statement, index);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement, index)) : "";
}

// A transaction that rolls back unless committed.
class Transaction {
  public:
    Transaction(sqlite3* db, std::string& error) : db_(db)
    {
        // IMMEDIATE: take the write lock now, so that two writers queue
        // here instead of failing at their first write.
        ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok_) error = sqlite3_errmsg(db_);
    }
    ~Transaction()
    {
        if (ok_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool ok() const { return ok_; }
    bool commit(std::string& error)
    {
        done_ = true;
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
        error = sqlite3_errmsg(db_);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

  private:
    sqlite3* db_;
    bool ok_ = false;
    bool done_ = false;
};

// A file of the database (itself, its -wal or -shm) that exists: a regular
// file of this user, not a link, and then no one else's to read.  Empty, or
// why it is refused.
std::string ownFileProblem(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? "" : path + ": " + std::strerror(errno);
    if (S_ISLNK(info.st_mode)) return path + " is a symbolic link; a world's files are opened only as themselves";
    if (!S_ISREG(info.st_mode)) return path + " is not a regular file";
    if (info.st_uid != ::geteuid())
        return path + " belongs to user " + std::to_string(info.st_uid) + ", not to this one";
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0600) != 0)
        return "cannot make " + path + " private: " + std::strerror(errno);
    return "";
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

WorldStore::~WorldStore() { close(); }

void WorldStore::close()
{
    checkpoints_.reset();
    for (sqlite3_stmt** kept : {&putAnswer_, &putMeta_, &putRecord_, &removeRecord_}) {
        if (*kept) sqlite3_finalize(*kept);
        *kept = nullptr;
    }
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string WorldStore::fileProblem() const
{
    if (fd_ < 0) return "the database is not open";
    struct stat opened {
    }, named{};
    if (::fstat(fd_, &opened) != 0) return std::string("cannot examine the database: ") + std::strerror(errno);
    if (::stat(path_.c_str(), &named) != 0) return path_ + (opened.st_nlink == 0 ? " was deleted" : " was moved away");
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return path_ + " was replaced by another file";
    unsigned char header[100];
    ssize_t got = ::pread(fd_, header, sizeof header, 0);
    if (got != static_cast<ssize_t>(sizeof header)) return path_ + " was truncated";
    // (Its length says no more: a checkpoint writes the first page, whose
    // page count grows, before the pages that make the file that long.  A
    // file cut short anywhere else fails SQLite's reads.)
    if (std::memcmp(header, "SQLite format 3", 16) != 0) return path_ + " was overwritten: it is no database now";
    return "";
}

bool WorldStore::exec(const char* sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
}

bool WorldStore::open(const std::string& path, bool create, std::string& error)
{
    close();
    for (const char* suffix : {"", "-wal", "-shm"})
        if (std::string problem = ownFileProblem(path + suffix); !problem.empty()) {
            error = problem;
            return false;
        }
    struct stat found {};
    bool existed = ::lstat(path.c_str(), &found) == 0;
    if (existed && found.st_size == 0) {
        // SQLite would take it for a new database; it is someone's file.
        error = path + ": not a world database (the file is empty)";
        return false;
    }
    if (!existed)
        for (const char* suffix : {"-wal", "-shm"})
            if (exists(path + suffix)) {
                // Left by a database that was deleted under its service: SQLite
                // would lay its pages over a new database of the same name.
                error = path + " is gone but its " + path + suffix + " is there; restore " + path + " or remove " +
                        path + suffix;
                return false;
            }
    if (!existed && !create) {
        error = path + ": no such world database";
        return false;
    }
    if (!existed) {
        // Made here, so that it is 0600 whatever the umask; SQLite gives its
        // -wal and -shm files the database's own mode.
        int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0 || ::fchmod(made, 0600) != 0) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            if (made >= 0) ::close(made);
            return false;
        }
        ::close(made);
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    if (existed) {
        // Its own first bytes, before SQLite reads it: a file overwritten
        // would otherwise be read through the pages its -wal file still holds.
        char magic[16] = {};
        if (::pread(fd_, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
            std::memcmp(magic, "SQLite format 3", 16) != 0) {
            error = path + ": not a world database (no SQLite database at all)";
            close();
            return false;
        }
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        error = path + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot open");
        close();
        return false;
    }
    sqlite3_busy_timeout(db_, 10000);
    auto refuse = [&](const std::string& why) {
        error = path + ": " + why;
        close();
        return false;
    };
    // A file that was there is read before anything is written to it: one
    // that is not a world database (an empty file among them) is refused
    // whole, never turned into one.
    std::string why;
    if (existed) {
        Statement format = prepare(db_, "SELECT value FROM meta WHERE key = 'format'", why);
        if (!format) return refuse("not a world database (" + why + ")");
        int step = sqlite3_step(format.get());
        if (step != SQLITE_ROW) return refuse("not a world database (it names no format)");
        std::string named = columnText(format.get(), 0);
        if (named != kDatabaseFormat) return refuse("not a world database (its format is \"" + named + "\")");
        Statement version = prepare(db_, "SELECT value FROM meta WHERE key = 'version'", why);
        if (!version || sqlite3_step(version.get()) != SQLITE_ROW) return refuse("the database names no version");
        std::string number = columnText(version.get(), 0);
        version_ = number == "1" ? 1 : number == "2" ? 2 : 0;
        if (version_ == 0)
            return refuse("version " + number + " of the world database is not one this build reads (1 to " +
                          std::to_string(kDatabaseVersion) + ")");
    } else {
        version_ = kDatabaseVersion;
    }
    // WAL: a commit appends to the log, readers see the last commit.  NORMAL
    // synchronisation: a commit that returned survives the end of any
    // process; only a crash of the machine itself may take the last ones.
    if (!exec("PRAGMA journal_mode=WAL", why) || !exec("PRAGMA synchronous=NORMAL", why))
        return refuse("cannot use the database (" + why + ")");
    if (!existed) {
        // The schema and the format in one transaction: a file cut short
        // here holds no format and is refused, as any stranger's.
        Transaction transaction(db_, why);
        if (!transaction.ok() ||
            !exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                  "CREATE TABLE records(id TEXT PRIMARY KEY, kind INTEGER NOT NULL,"
                  " ord INTEGER NOT NULL, body BLOB NOT NULL);"
                  "CREATE INDEX records_by_place ON records(kind, ord);",
                  why) ||
            !writeMeta("format", kDatabaseFormat, why) ||
            !writeMeta("version", std::to_string(kDatabaseVersion), why) || !transaction.commit(why))
            return refuse("cannot create the world database (" + why + ")");
    }
    return true;
}

bool WorldStore::hasWorld()
{
    std::string error;
    Statement header = prepare(db_, "SELECT 1 FROM meta WHERE key = 'header'", error);
    return header && sqlite3_step(header.get()) == SQLITE_ROW;
}

bool WorldStore::readWorld(Json& doc, std::string& error)
{
    return readRecords(
        [&doc](const Json& header, const std::array<size_t, 8>& counts) {
            doc = header;
            for (int kind = 0; kind < kKindCount; ++kind) {
                doc[kKinds[kind]] = Json::array();
                doc[kKinds[kind]].get_ref<Json::array_t&>().reserve(counts[kind]);
            }
            return true;
        },
        [&doc](int kind, Json& record) {
            doc[kKinds[kind]].push_back(std::move(record));
            return true;
        },
        error);
}

namespace {

// Rows read and decoded in batches: the database is read on one thread,
// the batches decoded on a few, and handed to the caller in order; a batch
// the caller is done with is freed by the decoders too, since a large
// world's records take as long to free as to decode.
constexpr size_t kBatchRows = 2048;
constexpr size_t kBatchesInFlight = 8;

struct Row {
    int kind = 0;
    std::string id;
    std::vector<std::uint8_t> body;
    Json record;
    std::string fault; // what is wrong with the body, when it is no record
};

struct Batch {
    size_t number = 0;
    std::vector<Row> rows;
};

class DecodingPipeline {
  public:
    // The reader's side: a batch waits for room, then for a decoder.
    bool push(Batch batch)
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return stopped_ || inFlight_ < kBatchesInFlight; });
        if (stopped_) return false;
        ++inFlight_;
        raw_.push_back(std::move(batch));
        changed_.notify_all();
        return true;
    }
    void finishReading(size_t batches)
    {
        std::lock_guard<std::mutex> hold(lock_);
        total_ = batches;
        changed_.notify_all();
    }
    // Ends the read early: every side stops waiting.
    void stop()
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
        changed_.notify_all();
    }

    // A decoder's loop: free what the caller is done with, decode what was read.
    void decode()
    {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            changed_.wait(hold, [&] { return !spent_.empty() || !raw_.empty() || stopped_ || finished(); });
            if (!spent_.empty()) {
                Batch spent = std::move(spent_.front());
                spent_.pop_front();
                hold.unlock();
                spent = Batch();
                hold.lock();
                continue;
            }
            if (raw_.empty()) return; // stopped, or every batch handed over
            Batch batch = std::move(raw_.front());
            raw_.pop_front();
            hold.unlock();
            for (auto& row : batch.rows) {
                if (!decodeBody(row.kind, row.body.data(), row.body.size(), row.record, row.fault))
                    row.record = Json(Json::value_t::discarded);
                row.body = {};
            }
            hold.lock();
            decoded_.emplace(batch.number, std::move(batch));
            changed_.notify_all();
        }
    }

    // The caller's side: the next batch in order; false once there is none.
    bool next(Batch& batch)
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return stopped_ || decoded_.count(handed_) || finished(); });
        auto it = decoded_.find(handed_);
        if (stopped_ || it == decoded_.end()) return false;
        batch = std::move(it->second);
        decoded_.erase(it);
        ++handed_;
        return true;
    }
    void done(Batch batch)
    {
        std::lock_guard<std::mutex> hold(lock_);
        --inFlight_;
        spent_.push_back(std::move(batch));
        changed_.notify_all();
    }

  private:
    bool finished() const { return total_ != kUnknown && handed_ == total_; }

    static constexpr size_t kUnknown = static_cast<size_t>(-1);
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Batch> raw_;
    std::map<size_t, Batch> decoded_;
    std::deque<Batch> spent_;
    size_t inFlight_ = 0;
    size_t handed_ = 0;
    size_t total_ = kUnknown;
    bool stopped_ = false;
};

} // namespace

// One read transaction, so that the header and the rows are of one commit.
class WorldStore::ReadTransaction {
  public:
    explicit ReadTransaction(WorldStore& store) : store_(store) {}
    bool begin(std::string& error) { return begun_ = store_.exec("BEGIN", error); }
    ~ReadTransaction()
    {
        std::string ignored;
        if (begun_) store_.exec("COMMIT", ignored);
    }

  private:
    WorldStore& store_;
    bool begun_ = false;
};

namespace {

// Rows copied out of SQLite in batches on a thread of their own while the
// caller takes the batches before them: each batch one buffer of bytes and
// the rows' places in it, handed back once taken, so that a read of any
// size makes a few buffers only.
struct RowBatch {
    struct Place {
        int kind;
        size_t id, idSize, body, bodySize;
    };
    std::vector<std::uint8_t> bytes;
    std::vector<Place> rows;
};

class RowHandover {
  public:
    static constexpr size_t kRows = 4096;
    static constexpr size_t kBatches = 4;
    // A batch's room, made before the read: a buffer that grew during it
    // would be mapped again and again while the loader faults its own
    // pages in, and the reader would wait on the same locks.
    static constexpr size_t kBytes = size_t{1} << 20;

    RowHandover()
    {
        for (size_t i = 0; i < kBatches; ++i) {
            free_.emplace_back();
            free_.back().bytes.reserve(kBytes);
            free_.back().rows.reserve(kRows);
        }
    }
    // The reader's side: an empty batch to fill, or false once stopped.
    bool empty(RowBatch& batch)
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return stopped_ || !free_.empty(); });
        if (stopped_) return false;
        batch = std::move(free_.front());
        free_.pop_front();
        batch.bytes.clear();
        batch.rows.clear();
        return true;
    }
    void filled(RowBatch batch)
    {
        std::lock_guard<std::mutex> hold(lock_);
        full_.push_back(std::move(batch));
        changed_.notify_all();
    }
    void end()
    {
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
        changed_.notify_all();
    }
    // The caller's side.
    bool next(RowBatch& batch)
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return stopped_ || ended_ || !full_.empty(); });
        if (stopped_ || full_.empty()) return false;
        batch = std::move(full_.front());
        full_.pop_front();
        return true;
    }
    void done(RowBatch batch)
    {
        std::lock_guard<std::mutex> hold(lock_);
        free_.push_back(std::move(batch));
        changed_.notify_all();
    }
    void stop()
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<RowBatch> free_, full_;
    bool stopped_ = false;
    bool ended_ = false;
};

} // namespace

bool WorldStore::readRowsOfKinds(const HeaderVisitor& onHeader, const std::vector<int>& kinds, const RowVisitor& onRow,
                                 std::string& error)
{
    ReadTransaction read(*this);
    if (!read.begin(error) || !readHead(onHeader, error)) return false;
    Statement rows = prepare(db_, "SELECT id, kind, body FROM records WHERE kind = ?1 ORDER BY ord", error);
    if (!rows) return false;
    for (int kind : kinds) {
        sqlite3_reset(rows.get());
        sqlite3_bind_int(rows.get(), 1, kind);
        if (!visitRows(rows.get(), onRow, error)) return false;
    }
    return true;
}

bool WorldStore::visitRows(sqlite3_stmt* rows, const RowVisitor& onRow, std::string& error)
{
    int step = SQLITE_ROW;
    std::string id;
    while ((step = sqlite3_step(rows)) == SQLITE_ROW) {
        long long kind = sqlite3_column_int64(rows, 1);
        const unsigned char* text = sqlite3_column_text(rows, 0);
        id.assign(text ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(sqlite3_column_bytes(rows, 0)));
        if (kind < 0 || kind >= kKindCount) {
            error = "records[" + id + "]: no such kind " + std::to_string(kind);
            return false;
        }
        const auto* body = static_cast<const std::uint8_t*>(sqlite3_column_blob(rows, 2));
        size_t size = static_cast<size_t>(sqlite3_column_bytes(rows, 2));
        static const std::uint8_t kNothing = 0;
        if (!onRow(static_cast<int>(kind), id, body ? body : &kNothing, size)) return false;
    }
    if (step == SQLITE_DONE) return true;
    error = sqlite3_errmsg(db_);
    return false;
}

bool WorldStore::readHead(const HeaderVisitor& onHeader, std::string& error)
{
    Statement header = prepare(db_, "SELECT value FROM meta WHERE key = 'header'", error);
    if (!header) return false;
    if (sqlite3_step(header.get()) != SQLITE_ROW) {
        error = "the database holds no world";
        return false;
    }
    Json head = Json::parse(columnText(header.get(), 0), nullptr, false);
    if (!head.is_object()) {
        error = "meta.header: not a JSON object";
        return false;
    }
    RecordCounts counts{};
    if (!readCounts(counts)) {
        // A database that keeps no figures (or none to trust): the rows
        // counted, a walk of the kinds' index.
        Statement count = prepare(db_, "SELECT kind, COUNT(*) FROM records GROUP BY kind", error);
        if (!count) return false;
        while (sqlite3_step(count.get()) == SQLITE_ROW) {
            long long kind = sqlite3_column_int64(count.get(), 0);
            if (kind >= 0 && kind < kKindCount)
                counts[kind] = static_cast<size_t>(sqlite3_column_int64(count.get(), 1));
        }
    }
    return onHeader(head, counts);
}

namespace {

// The figures as meta keeps them: eight decimal numbers, one space apart.
std::string countsText(const RecordCounts& counts)
{
    std::string text;
    for (size_t count : counts) {
        if (!text.empty()) text.push_back(' ');
        text.append(std::to_string(count));
    }
    return text;
}

std::optional<RecordCounts> countsFrom(const std::string& text)
{
    RecordCounts counts{};
    size_t at = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
        if (k > 0 && (at >= text.size() || text[at++] != ' ')) return std::nullopt;
        size_t digits = 0;
        std::uint64_t value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 12; ++at, ++digits)
            value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (digits == 0) return std::nullopt;
        counts[k] = static_cast<size_t>(value);
    }
    if (at != text.size()) return std::nullopt;
    return counts;
}

// The records of each kind among rows that are about to be the world.
template <class Rows> RecordCounts countsOf(const Rows& rows)
{
    RecordCounts counts{};
    for (const auto& row : rows)
        if (row.kind >= 0 && row.kind < kKindCount) ++counts[row.kind];
    return counts;
}

// Whether the figures stored still bound the model's from above, closely
// enough: a kind that grew past them, or shrank well below them, is
// written again.  A world that allocates and releases in turn writes none.
bool countsHold(const RecordCounts& stored, const RecordCounts& now)
{
    for (size_t k = 0; k < stored.size(); ++k)
        if (now[k] > stored[k] || now[k] + 16 + stored[k] / 8 < stored[k]) return false;
    return true;
}

} // namespace

bool WorldStore::readCounts(RecordCounts& counts)
{
    countsStored_.reset();
    std::string ignored;
    Statement get = prepare(db_, "SELECT value FROM meta WHERE key = 'counts'", ignored);
    if (!get || sqlite3_step(get.get()) != SQLITE_ROW) return false;
    std::optional<RecordCounts> stored = countsFrom(columnText(get.get(), 0));
    if (!stored) return false;
    // Figures no file of this size could hold are no figures: a row takes
    // more than 16 bytes of the file.
    Statement pages = prepare(db_, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size", ignored);
    if (!pages || sqlite3_step(pages.get()) != SQLITE_ROW) return false;
    auto most = static_cast<size_t>(sqlite3_column_int64(pages.get(), 0)) / 16;
    for (size_t count : *stored)
        if (count > most) return false;
    countsStored_ = stored;
    counts = *stored;
    return true;
}

bool WorldStore::writeCounts(const RecordCounts& counts, bool exactly, std::string& error)
{
    if (!exactly && countsStored_ && countsHold(*countsStored_, counts)) return true;
    if (!writeMeta("counts", countsText(counts), error)) return false;
    countsStored_ = counts;
    return true;
}

bool WorldStore::readRecords(const HeaderVisitor& onHeader, const RecordVisitor& onRecord, std::string& error)
{
    ReadTransaction read(*this);
    if (!read.begin(error) || !readHead(onHeader, error)) return false;
    Statement rows = prepare(db_, "SELECT id, kind, body FROM records ORDER BY kind, ord", error);
    if (!rows) return false;

    DecodingPipeline pipeline;
    std::string readError;
    std::thread reader([&] {
        Batch batch;
        size_t batches = 0;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
            long long kind = sqlite3_column_int64(rows.get(), 1);
            std::string id = columnText(rows.get(), 0);
            if (kind < 0 || kind >= kKindCount) {
                readError = "records[" + id + "]: no such kind " + std::to_string(kind);
                break;
            }
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(rows.get(), 2));
            batch.rows.push_back(Row{static_cast<int>(kind), std::move(id),
                                     std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(rows.get(), 2)),
                                     Json(), std::string()});
            if (batch.rows.size() == kBatchRows) {
                batch.number = batches++;
                if (!pipeline.push(std::move(batch))) return;
                batch = Batch();
                batch.rows.reserve(kBatchRows);
            }
        }
        if (readError.empty() && step != SQLITE_DONE) readError = sqlite3_errmsg(db_);
        if (!readError.empty()) {
            pipeline.stop();
            return;
        }
        if (!batch.rows.empty()) {
            batch.number = batches++;
            if (!pipeline.push(std::move(batch))) return;
        }
        pipeline.finishReading(batches);
    });
    size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 3);
    std::vector<std::thread> decoders;
    for (size_t t = 0; t < workers; ++t)
        decoders.emplace_back([&pipeline] { pipeline.decode(); });

    bool ok = true;
    Batch batch;
    while (ok && pipeline.next(batch)) {
        for (auto& row : batch.rows) {
            if (row.record.is_discarded()) {
                error = "records[" + row.id + "]: " + row.fault;
                ok = false;
                break;
            }
            if (!onRecord(row.kind, row.record)) {
                ok = false;
                break;
            }
        }
        pipeline.done(std::move(batch));
        batch = Batch();
    }
    if (!ok) pipeline.stop();
    reader.join();
    pipeline.stop();
    for (auto& decoder : decoders)
        decoder.join();
    if (ok && !readError.empty()) {
        error = readError;
        ok = false;
    }
    return ok;
}

namespace {

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseDatabase>;

// Copies the rows of a statement, the first already stepped to, into the
// handover's batches until the last (the handover then ended) or until it
// is stopped; a step that fails leaves SQLite's message in readError.
void copyRows(sqlite3* db, sqlite3_stmt* rows, int step, RowHandover& handover, std::string& readError)
{
    RowBatch batch;
    bool room = handover.empty(batch);
    for (; room && step == SQLITE_ROW; step = sqlite3_step(rows)) {
        const auto* id = sqlite3_column_text(rows, 0);
        size_t idSize = static_cast<size_t>(sqlite3_column_bytes(rows, 0));
        const auto* body = static_cast<const std::uint8_t*>(sqlite3_column_blob(rows, 2));
        size_t bodySize = static_cast<size_t>(sqlite3_column_bytes(rows, 2));
        size_t at = batch.bytes.size();
        batch.bytes.insert(batch.bytes.end(), id, id + idSize);
        if (body) batch.bytes.insert(batch.bytes.end(), body, body + bodySize);
        batch.rows.push_back(RowBatch::Place{static_cast<int>(sqlite3_column_int64(rows, 1)), at, idSize, at + idSize,
                                             body ? bodySize : 0});
        if (batch.rows.size() == RowHandover::kRows) {
            handover.filled(std::move(batch));
            room = handover.empty(batch);
        }
    }
    if (room && step != SQLITE_DONE) readError = sqlite3_errmsg(db);
    if (room && readError.empty() && !batch.rows.empty()) handover.filled(std::move(batch));
    handover.end();
}

// Hands the rows of the handover's batches to the visitor in order: false
// once the visitor answers false or a row is of no kind (error says so).
bool visitHanded(RowHandover& handover, const WorldStore::RowVisitor& onRow, std::string& error)
{
    std::string id;
    RowBatch batch;
    while (handover.next(batch)) {
        for (const auto& row : batch.rows) {
            id.assign(reinterpret_cast<const char*>(batch.bytes.data() + row.id), row.idSize);
            if (row.kind < 0 || row.kind >= kKindCount) {
                error = "records[" + id + "]: no such kind " + std::to_string(row.kind);
                return false;
            }
            static const std::uint8_t kNothing = 0;
            const std::uint8_t* body = row.bodySize ? batch.bytes.data() + row.body : &kNothing;
            if (!onRow(row.kind, id, body, row.bodySize)) return false;
        }
        handover.done(std::move(batch));
        batch = RowBatch();
    }
    return true;
}

} // namespace

bool WorldStore::readRows(const HeaderVisitor& onHeader, const RowVisitor& onRow, std::string& error)
{
    ReadTransaction read(*this);
    if (!read.begin(error) || !readHead(onHeader, error)) return false;
    Statement rows = prepare(db_, "SELECT id, kind, body FROM records ORDER BY kind, ord", error);
    if (!rows) return false;
    RowHandover handover;
    std::string readError;
    std::thread reader([&] { copyRows(db_, rows.get(), sqlite3_step(rows.get()), handover, readError); });
    bool ok = visitHanded(handover, onRow, error);
    handover.stop();
    reader.join();
    if (ok && !readError.empty()) {
        error = readError;
        ok = false;
    }
    return ok;
}

bool WorldStore::readRowsApart(const HeaderVisitor& onHeader, int apart, const RowVisitor& onApartRow,
                               const RowVisitor& onOtherRow, std::string& error)
{
    // The write lock first: no commit can come between this connection's
    // view of the database and the second one's, begun while it is held.
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    struct End {
        WorldStore& store;
        ~End()
        {
            std::string ignored;
            store.exec("ROLLBACK", ignored);
        }
    } end{*this};
    if (!readHead(onHeader, error)) return false;

    sqlite3* opened = nullptr;
    int status = sqlite3_open_v2(path_.c_str(), &opened,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    Connection second(opened);
    if (status != SQLITE_OK) {
        error = path_ + ": " + (opened ? sqlite3_errmsg(opened) : "cannot open");
        return false;
    }
    // Opened by its name: it must still be the file the store opened.
    if (std::string problem = fileProblem(); !problem.empty()) {
        error = problem;
        return false;
    }
    sqlite3_busy_timeout(second.get(), 10000);
    Statement apartRows =
        prepare(second.get(), "SELECT id, kind, body FROM records WHERE kind = ?1 ORDER BY ord", error);
    Statement otherRows =
        apartRows ? prepare(db_, "SELECT id, kind, body FROM records WHERE kind <> ?1 ORDER BY kind, ord", error)
                  : nullptr;
    if (!apartRows || !otherRows) return false;
    sqlite3_bind_int(apartRows.get(), 1, apart);
    sqlite3_bind_int(otherRows.get(), 1, apart);
    char* message = nullptr;
    if (sqlite3_exec(second.get(), "BEGIN", nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : sqlite3_errmsg(second.get());
        sqlite3_free(message);
        return false;
    }
    // Its first step, under the lock, fixes the commit it reads.
    int first = sqlite3_step(apartRows.get());

    // The rows apart are visited on the calling thread, whose allocations
    // come from the process's main heap: they are the larger part.
    RowHandover apartHandover, otherHandover;
    auto stopBoth = [&] {
        apartHandover.stop();
        otherHandover.stop();
    };
    std::string apartReadError, otherReadError, otherError;
    bool otherOk = true;
    std::thread apartReader([&] { copyRows(second.get(), apartRows.get(), first, apartHandover, apartReadError); });
    std::thread otherReader(
        [&] { copyRows(db_, otherRows.get(), sqlite3_step(otherRows.get()), otherHandover, otherReadError); });
    std::thread otherVisitor([&] {
        otherOk = visitHanded(otherHandover, onOtherRow, otherError);
        if (!otherOk) stopBoth();
    });
    bool ok = visitHanded(apartHandover, onApartRow, error);
    if (!ok) stopBoth();
    otherVisitor.join();
    apartReader.join();
    otherReader.join();
    if (ok && !otherOk) error = otherError;
    ok = ok && otherOk;
    for (const std::string* readError : {&apartReadError, &otherReadError})
        if (ok && !readError->empty()) {
            error = *readError;
            ok = false;
        }
    return ok;
}

sqlite3_stmt* WorldStore::statement(sqlite3_stmt*& kept, const char* sql, std::string& error)
{
    if (!kept && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &kept, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        return nullptr;
    }
    sqlite3_reset(kept);
    sqlite3_clear_bindings(kept);
    return kept;
}

bool WorldStore::writeMeta(const char* key, const std::string& value, std::string& error)
{
    sqlite3_stmt* put = statement(
        putMeta_, "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2", error);
    if (!put) return false;
    sqlite3_bind_text(put, 1, key, -1, SQLITE_STATIC);
    bindText(put, 2, value);
    int stepped = sqlite3_step(put);
    sqlite3_reset(put);
    if (stepped == SQLITE_DONE) return true;
    error = sqlite3_errmsg(db_);
    return false;
}

bool WorldStore::writeRecords(const std::vector<RecordChange>& changes, std::string& error)
{
    if (nextOrd_ < 0) {
        Statement last = prepare(db_, "SELECT COALESCE(MAX(ord), 0) FROM records", error);
        if (!last || sqlite3_step(last.get()) != SQLITE_ROW) return false;
        nextOrd_ = sqlite3_column_int64(last.get(), 0) + 1;
    }
    // A database of version 1 that takes records of the compact form says so.
    if (version_ < kDatabaseVersion && !writeMeta("version", std::to_string(kDatabaseVersion), error)) return false;
    // A new record goes after every other; a changed one keeps its place.
    sqlite3_stmt* put = statement(putRecord_,
                                  "INSERT INTO records(id, kind, ord, body) VALUES(?1, ?2, ?3, ?4)"
                                  " ON CONFLICT(id) DO UPDATE SET body = ?4 WHERE kind = ?2",
                                  error);
    sqlite3_stmt* remove = put ? statement(removeRecord_, "DELETE FROM records WHERE id = ?1", error) : nullptr;
    if (!put || !remove) return false;
    for (const auto& change : changes) {
        bool written = change.body || change.stored;
        sqlite3_stmt* statement = written ? put : remove;
        sqlite3_reset(statement);
        bindText(statement, 1, change.id);
        std::vector<std::uint8_t> encoded;
        if (written) {
            sqlite3_bind_int(statement, 2, change.kind);
            sqlite3_bind_int64(statement, 3, nextOrd_);
            if (!change.stored) encoded = storedBody(change.kind, *change.body);
            const std::vector<std::uint8_t>& body = change.stored ? *change.stored : encoded;
            sqlite3_bind_blob(statement, 4, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
        }
        int stepped = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (stepped != SQLITE_DONE) {
            error = sqlite3_errmsg(db_);
            return false;
        }
        if (written) ++nextOrd_; // places may have gaps; only their order counts
    }
    return true;
}

// The request-id record: the client's last answer replaces the one before.
// It is a row of meta ("answer." and the client's id in hexadecimal), whose
// pages every change writes anyway for the header: the record adds no page
// to a commit.  Its value: the sequence number and the time (8 bytes each,
// little-endian), then the answer.
namespace {

constexpr char kAnswerKey[] = "answer.";

std::string answerKey(const std::string& client)
{
    static const char digits[] = "0123456789abcdef";
    std::string key = kAnswerKey;
    for (unsigned char byte : client) {
        key.push_back(digits[byte >> 4]);
        key.push_back(digits[byte & 0xF]);
    }
    return key;
}

std::optional<std::string> clientOfKey(const std::string& key)
{
    std::string hex = key.substr(sizeof kAnswerKey - 1);
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string client;
    for (size_t i = 0; i < hex.size(); i += 2) {
        auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        client.push_back(static_cast<char>(digit(hex[i]) << 4 | digit(hex[i + 1])));
    }
    return client;
}

void putLittle(std::string& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t takeLittle(const std::string& in, size_t at)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

} // namespace

bool WorldStore::writeAnswer(const KeptAnswer& answered, std::string& error)
{
    sqlite3_stmt* put = statement(
        putAnswer_, "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2", error);
    if (!put) return false;
    std::string key = answerKey(answered.client);
    std::string value;
    putLittle(value, answered.sequence);
    putLittle(value, static_cast<std::uint64_t>(answered.at));
    value += answered.answer;
    bindText(put, 1, key);
    sqlite3_bind_blob(put, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    int stepped = sqlite3_step(put);
    sqlite3_reset(put);
    sqlite3_clear_bindings(put);
    if (stepped != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    // Now and then the answers of clients that did not come back go.
    if (++answersWritten_ % 1024 != 0) return true;
    std::vector<KeptAnswer> kept;
    return readAnswers(kept, answered.at, error);
}

bool WorldStore::readAnswers(std::vector<KeptAnswer>& answers, long long now, std::string& error)
{
    Statement rows = prepare(db_, "SELECT key, value FROM meta WHERE key >= 'answer.' AND key < 'answer/'", error);
    Statement remove = prepare(db_, "DELETE FROM meta WHERE key = ?1", error);
    if (!rows || !remove) return false;
    answers.clear();
    std::vector<std::string> old;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        std::string key = columnText(rows.get(), 0);
        const char* bytes = static_cast<const char*>(sqlite3_column_blob(rows.get(), 1));
        std::string value = bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(rows.get(), 1))) : "";
        std::optional<std::string> client = clientOfKey(key);
        KeptAnswer kept;
        if (client && value.size() >= 16) {
            kept.client = *client;
            kept.sequence = takeLittle(value, 0);
            kept.at = static_cast<long long>(takeLittle(value, 8));
            kept.answer = value.substr(16);
        }
        if (!client || value.size() < 16 || kept.at < now - kKeepAnswersSeconds)
            old.push_back(std::move(key));
        else
            answers.push_back(std::move(kept));
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    rows.reset();
    for (const auto& key : old) {
        sqlite3_reset(remove.get());
        bindText(remove.get(), 1, key);
        if (sqlite3_step(remove.get()) != SQLITE_DONE) {
            error = sqlite3_errmsg(db_);
            return false;
        }
    }
    return true;
}

bool WorldStore::replaceWorld(const Json& doc, std::string& error, const KeptAnswer* answered)
{
    Transaction transaction(db_, error);
    if (!transaction.ok() || !writeWorld(doc, error) || (answered && !writeAnswer(*answered, error))) return false;
    return transaction.commit(error);
}

bool WorldStore::writeWorld(const Json& doc, std::string& error)
{
    Json header = Json::object();
    std::vector<RecordChange> rows;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        int kind = -1;
        for (int k = 0; k < kKindCount; ++k)
            if (it.key() == kKinds[k]) kind = k;
        if (kind < 0) {
            header[it.key()] = it.value();
            continue;
        }
        for (const auto& record : it.value())
            rows.push_back(RecordChange{record.at("id").get<std::string>(), kind, record});
    }
    nextOrd_ = -1;
    if (!exec("DELETE FROM records", error)) return false;
    if (!writeMeta("format", kDatabaseFormat, error) ||
        !writeMeta("version", std::to_string(kDatabaseVersion), error) || !writeMeta("header", header.dump(), error))
        return false;
    if (!writeRecords(rows, error) || !writeCounts(countsOf(rows), true, error)) return false;
    // Set before the caller's commit: a commit that fails ends the service,
    // and the next open reads the version from the file again.
    version_ = kDatabaseVersion;
    return true;
}

bool WorldStore::replaceWorld(const std::string& header, const std::vector<EncodedRecord>& records, std::string& error)
{
    Json parsed = Json::parse(header, nullptr, false);
    if (!parsed.is_object()) {
        error = "the header is not a JSON object";
        return false;
    }
    // Room for the whole world's pages in the cache while it is written:
    // a cache that spills writes the pages of the growing tables to the log
    // again and again.
    struct Cache {
        WorldStore* store;
        ~Cache()
        {
            std::string ignored;
            store->exec("PRAGMA cache_size = -2000", ignored);
        }
    } cache{this};
    std::string ignored;
    exec("PRAGMA cache_size = -262144", ignored); // up to 256 MB, as the pages come
    Transaction transaction(db_, error);
    if (!transaction.ok()) return false;
    nextOrd_ = -1;
    if (!exec("DELETE FROM records", error)) return false;
    if (!writeMeta("format", kDatabaseFormat, error) ||
        !writeMeta("version", std::to_string(kDatabaseVersion), error) || !writeMeta("header", header, error))
        return false;
    Statement put = prepare(db_, "INSERT INTO records(id, kind, ord, body) VALUES(?1, ?2, ?3, ?4)", error);
    if (!put) return false;
    long long ord = 1;
    for (const auto& record : records) {
        sqlite3_reset(put.get());
        bindText(put.get(), 1, record.id);
        sqlite3_bind_int(put.get(), 2, record.kind);
        sqlite3_bind_int64(put.get(), 3, ord++);
        sqlite3_bind_blob(put.get(), 4, record.body.data(), static_cast<int>(record.body.size()), SQLITE_STATIC);
        if (sqlite3_step(put.get()) != SQLITE_DONE) {
            error = sqlite3_errmsg(db_);
            return false;
        }
    }
    if (!writeCounts(countsOf(records), true, error)) return false;
    if (!transaction.commit(error)) return false;
    version_ = kDatabaseVersion;
    return true;
}

bool WorldStore::applyChanges(const Json& header, const std::vector<RecordChange>& changes, std::string& error,
                              const KeptAnswer* answered)
{
    Transaction transaction(db_, error);
    if (!transaction.ok()) return false;
    if (!writeMeta("header", header.dump(), error) || !writeRecords(changes, error)) return false;
    if (answered && !writeAnswer(*answered, error)) return false;
    return transaction.commit(error);
}

bool WorldStore::commit(const ChangeSet& changes, std::string& error)
{
    Transaction transaction(db_, error);
    if (!transaction.ok() || (changes.world && !writeWorld(*changes.world, error)) ||
        (!changes.header.is_null() && !writeMeta("header", changes.header.dump(), error)) ||
        !writeRecords(changes.records, error) || (changes.counts && !writeCounts(*changes.counts, false, error)))
        return false;
    for (const auto& answered : changes.answers)
        if (!writeAnswer(answered, error)) return false;
    return transaction.commit(error);
}

bool WorldStore::readHost(Json& host, std::string& error)
{
    Statement get = prepare(db_, "SELECT value FROM meta WHERE key = 'host'", error);
    if (!get) return false;
    host = nullptr;
    if (sqlite3_step(get.get()) == SQLITE_ROW) host = Json::parse(columnText(get.get(), 0), nullptr, false);
    if (host.is_discarded()) {
        error = "meta.host: not JSON";
        return false;
    }
    return true;
}

bool WorldStore::writeHost(const Json& host, std::string& error)
{
    Transaction transaction(db_, error);
    return transaction.ok() && writeMeta("host", host.dump(), error) && transaction.commit(error);
}

bool WorldStore::checkpoint(std::string& error) { return exec("PRAGMA wal_checkpoint(TRUNCATE)", error); }

void WorldStore::foldLogIfLong()
{
    if (checkpoints_) checkpoints_->foldIfLong();
}

bool WorldStore::checkpointInBackground(std::string& error)
{
    if (!db_) {
        error = "the database is not open";
        return false;
    }
    auto made = std::make_unique<Checkpointer>();
    if (!made->start(db_, path_, error)) return false;
    checkpoints_ = std::move(made);
    return true;
}

std::string WorldStore::integrityCheck()
{
    std::string error;
    Statement check = prepare(db_, "PRAGMA integrity_check", error);
    if (!check) return error;
    std::string found;
    while (sqlite3_step(check.get()) == SQLITE_ROW)
        found += (found.empty() ? "" : "; ") + columnText(check.get(), 0);
    return found;
}

} // namespace rsmsim::store

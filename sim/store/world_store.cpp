// The SQLite side of a stored world.  Every statement takes its values as
// bound parameters.
//
//   statements  prepared statements, bound values, one transaction
//   open        the schema and its format
//   read        the world whole, the host's settings
//   write       the header, records changed, the world replaced whole
#include "world_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <thread>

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

} // namespace

WorldStore::~WorldStore() { close(); }

void WorldStore::close()
{
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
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
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        error = path + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot open");
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, 10000);
    // WAL: a commit appends to the log, readers see the last commit.  NORMAL
    // synchronisation: a commit that returned survives the end of any
    // process; only a crash of the machine itself may take the last ones.
    std::string why;
    if (!exec("PRAGMA journal_mode=WAL", why) || !exec("PRAGMA synchronous=NORMAL", why) ||
        !exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
              "CREATE TABLE IF NOT EXISTS records(id TEXT PRIMARY KEY, kind INTEGER NOT NULL,"
              " ord INTEGER NOT NULL, body BLOB NOT NULL);"
              "CREATE INDEX IF NOT EXISTS records_by_place ON records(kind, ord);",
              why)) {
        error = path + ": not a world database (" + why + ")";
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    Statement format = prepare(db_, "SELECT value FROM meta WHERE key = 'format'", why);
    if (format && sqlite3_step(format.get()) == SQLITE_ROW && columnText(format.get(), 0) != kDatabaseFormat) {
        error = path + ": not a world database (its format is \"" + columnText(format.get(), 0) + "\")";
        format.reset();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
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
    // One read transaction, so that the header and the rows are of one commit.
    if (!exec("BEGIN", error)) return false;
    struct End {
        WorldStore* store;
        ~End()
        {
            std::string ignored;
            store->exec("COMMIT", ignored);
        }
    } end{this};

    Statement header = prepare(db_, "SELECT value FROM meta WHERE key = 'header'", error);
    if (!header) return false;
    if (sqlite3_step(header.get()) != SQLITE_ROW) {
        error = "the database holds no world";
        return false;
    }
    doc = Json::parse(columnText(header.get(), 0), nullptr, false);
    if (!doc.is_object()) {
        error = "meta.header: not a JSON object";
        return false;
    }
    for (const char* kind : kKinds)
        doc[kind] = Json::array();
    Statement rows = prepare(db_, "SELECT id, kind, body FROM records ORDER BY kind, ord", error);
    if (!rows) return false;
    struct Row {
        int kind;
        std::string id;
        std::vector<std::uint8_t> body;
        Json record;
    };
    std::vector<Row> read;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        long long kind = sqlite3_column_int64(rows.get(), 1);
        std::string id = columnText(rows.get(), 0);
        if (kind < 0 || kind >= kKindCount) {
            error = "records[" + id + "]: no such kind " + std::to_string(kind);
            return false;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(rows.get(), 2));
        read.push_back(Row{static_cast<int>(kind), std::move(id),
                           std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(rows.get(), 2)), Json()});
    }
    if (step != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    // The rows decode independently, so a large world decodes on a few threads.
    size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    if (read.size() < 10000) workers = 1;
    std::vector<std::thread> threads;
    for (size_t t = 0; t < workers; ++t)
        threads.emplace_back([&read, t, workers] {
            for (size_t i = t; i < read.size(); i += workers) {
                read[i].record = Json::from_msgpack(read[i].body, true, false);
                read[i].body = {};
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (auto& row : read) {
        if (row.record.is_discarded()) {
            error = "records[" + row.id + "]: the body is no record";
            return false;
        }
        doc[kKinds[row.kind]].push_back(std::move(row.record));
    }
    return true;
}

bool WorldStore::writeMeta(const char* key, const std::string& value, std::string& error)
{
    Statement put =
        prepare(db_, "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2", error);
    if (!put) return false;
    sqlite3_bind_text(put.get(), 1, key, -1, SQLITE_STATIC);
    bindText(put.get(), 2, value);
    if (sqlite3_step(put.get()) == SQLITE_DONE) return true;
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
    // A new record goes after every other; a changed one keeps its place.
    Statement put = prepare(db_,
                            "INSERT INTO records(id, kind, ord, body) VALUES(?1, ?2, ?3, ?4)"
                            " ON CONFLICT(id) DO UPDATE SET body = ?4 WHERE kind = ?2",
                            error);
    Statement remove = prepare(db_, "DELETE FROM records WHERE id = ?1", error);
    if (!put || !remove) return false;
    for (const auto& change : changes) {
        sqlite3_stmt* statement = change.body ? put.get() : remove.get();
        sqlite3_reset(statement);
        bindText(statement, 1, change.id);
        if (change.body) {
            sqlite3_bind_int(statement, 2, change.kind);
            sqlite3_bind_int64(statement, 3, nextOrd_);
            std::vector<std::uint8_t> body = Json::to_msgpack(*change.body);
            sqlite3_bind_blob(statement, 4, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(statement) != SQLITE_DONE) {
            error = sqlite3_errmsg(db_);
            return false;
        }
        if (change.body) ++nextOrd_; // places may have gaps; only their order counts
    }
    return true;
}

bool WorldStore::replaceWorld(const Json& doc, std::string& error)
{
    Transaction transaction(db_, error);
    if (!transaction.ok()) return false;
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
        !writeMeta("version", std::to_string(kDatabaseVersion), error) || !writeMeta("header", header.dump(), error) ||
        !writeRecords(rows, error))
        return false;
    return transaction.commit(error);
}

bool WorldStore::applyChanges(const Json& header, const std::vector<RecordChange>& changes, std::string& error)
{
    Transaction transaction(db_, error);
    if (!transaction.ok()) return false;
    if (!writeMeta("header", header.dump(), error) || !writeRecords(changes, error)) return false;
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

// A world kept in an SQLite database, record by record: the header of the
// world's JSON form and one row per record (a media type, library, drive,
// slot, cartridge with its sides, logical media, pool or operator
// request), each row holding the record in a compact binary form, fields
// in a fixed layout per kind (record_form.h; databases of version 1 hold
// the record's JSON in MessagePack, still read).  A change writes the rows
// of the records that changed, in one transaction.  The database runs in
// WAL mode, so that readers (an export, a show) never wait for the writer.
//
//   meta(key TEXT PRIMARY KEY, value)             "format", "version",
//                                                 "header" (the JSON header),
//                                                 "host" (a tool's own state)
//   records(id TEXT PRIMARY KEY, kind INTEGER,    kind: the list of the JSON form;
//           ord INTEGER, body BLOB)               ord: the record's place in it
//                                                 "answer.CLIENT" (the answer to a
//                                                 client's last request that changed
//                                                 the world, written with the change)
#pragma once

#include "checkpointer.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace rsmsim::store {

using Json = nlohmann::ordered_json;

inline constexpr const char* kDatabaseFormat = "rsmsim world database";
inline constexpr int kDatabaseVersion = 2;

// The lists of the world's JSON form, in order; a record's kind is its index.
extern const char* const kKinds[8];

// One record to write: its id text and kind, and its JSON (or its stored
// body), or nothing when the object is gone and its row is to be removed.
struct RecordChange {
    std::string id;
    int kind = 0;
    std::optional<Json> body;
    // Or the body in its stored form already (record_form.h), written as it is.
    std::optional<std::vector<std::uint8_t>> stored;
};

// One record to write whole, already in its stored form (record_form.h):
// its kind, its id text and its body.
struct EncodedRecord {
    int kind = 0;
    std::string id;
    std::vector<std::uint8_t> body;
};

// The answer to a client's request that changed the world: kept in the
// same transaction as the change, so that a request sent again after a
// crash is answered from it instead of being done twice.  A client has one
// request outstanding at a time, so its last answer is all there is to
// keep.
struct KeptAnswer {
    std::string client; // the client's id, wire::kClientIdBytes bytes
    std::uint64_t sequence = 0;
    std::string answer;
    long long at = 0; // seconds since the epoch
};

// How long an answer is kept for a client that does not come back.
inline constexpr long long kKeepAnswersSeconds = 3600;

// The number of records of each kind (kKinds' order).  The store keeps
// the model's figures beside the header, so that an open sizes its tables
// from them instead of counting every row first; they only size tables,
// so figures a little behind the rows cost a table's growth, nothing else.
using RecordCounts = std::array<size_t, 8>;

// What several requests changed, written in one transaction: the world
// replaced whole first when one of them replaced it, then the header, the
// records changed (each once, as it stands after the last of them) and the
// answers to keep, in the order of the requests.
struct ChangeSet {
    std::optional<Json> world;
    Json header;
    std::vector<RecordChange> records;
    std::vector<KeptAnswer> answers;
    std::optional<RecordCounts> counts; // the model's, once these changes are in it
    bool empty() const { return !world && records.empty() && answers.empty() && header.is_null(); }
};

class WorldStore {
  public:
    WorldStore() = default;
    ~WorldStore();
    WorldStore(const WorldStore&) = delete;
    WorldStore& operator=(const WorldStore&) = delete;

    // Opens (create: creating) the database at path.  An existing file must
    // be such a database, a regular file of this process's user, reached
    // through no symbolic link, and is never written before that is known;
    // a new one is made 0600, and the database and its -wal and -shm files
    // are kept 0600 (their contents are the whole world).  False with error
    // saying why.
    bool open(const std::string& path, bool create, std::string& error);
    bool isOpen() const { return db_ != nullptr; }
    // Closes the database, its log folded in.
    void close();

    // Whether the database holds a world yet.
    bool hasWorld();

    // The whole world as its JSON form.  False with error naming the row
    // whose JSON is broken.
    bool readWorld(Json& doc, std::string& error);

    // The world record by record, in the order of its lists, without the
    // whole document: first the header and the number of records of each
    // kind, then each record's JSON with its kind (the visitor may take it).  The records are decoded
    // on a few threads and handed over in order on the calling thread, each
    // freed once its visitor returns.  A visitor that answers false ends
    // the read (error is then its own); false with error naming the row
    // whose JSON is broken.
    using HeaderVisitor = std::function<bool(const Json& header, const RecordCounts& counts)>;
    using RecordVisitor = std::function<bool(int kind, Json& record)>;
    bool readRecords(const HeaderVisitor& onHeader, const RecordVisitor& onRecord, std::string& error);

    // The same with each row's body as stored (record_form.h), for a reader
    // that decodes it itself: the rows are copied out of the database on a
    // thread of their own, in batches, and visited in order on the calling
    // thread; the body lasts until the visitor returns.
    using RowVisitor = std::function<bool(int kind, const std::string& id, const std::uint8_t* body, size_t size)>;
    bool readRows(const HeaderVisitor& onHeader, const RowVisitor& onRow, std::string& error);
    // The same for the records of these kinds, kind by kind in this order.
    bool readRowsOfKinds(const HeaderVisitor& onHeader, const std::vector<int>& kinds, const RowVisitor& onRow,
                         std::string& error);
    // The same read in two at once: the rows of one kind (apart), in their
    // order, read on a second connection and visited on the calling
    // thread, while the others are read and visited in theirs on threads of
    // their own.  Both reads are of one commit: the write lock is taken
    // first and held until both have begun (nothing is written).  A header
    // visitor that answers false ends the read before the second connection
    // is opened; a row visitor that answers false ends both reads (error is
    // then its own).
    bool readRowsApart(const HeaderVisitor& onHeader, int apart, const RowVisitor& onApartRow,
                       const RowVisitor& onOtherRow, std::string& error);

    // 1: every record is its JSON in MessagePack; 2: records are in the
    // compact form wherever they fit it.  Both are read.
    int version() const { return version_; }

    // The same from a header's JSON text and records already encoded, in
    // the order of their lists.
    bool replaceWorld(const std::string& header, const std::vector<EncodedRecord>& records, std::string& error);

    // Replaces the whole world by this JSON form, in one transaction, with
    // the answer of the request that did it, if any.
    bool replaceWorld(const Json& doc, std::string& error, const KeptAnswer* answered = nullptr);

    // Writes the header and the changed records, in one transaction, with
    // the answer of the request that changed them, if any.
    bool applyChanges(const Json& header, const std::vector<RecordChange>& changes, std::string& error,
                      const KeptAnswer* answered = nullptr);

    // Writes a change set in one transaction.
    bool commit(const ChangeSet& changes, std::string& error);

    // The answers kept, those older than kKeepAnswersSeconds dropped first.
    bool readAnswers(std::vector<KeptAnswer>& answers, long long now, std::string& error);

    // A tool's own state beside the world (rsmhost's configuration); null
    // when none was stored.
    bool readHost(Json& host, std::string& error);
    bool writeHost(const Json& host, std::string& error);

    // Folds the log into the database file and empties it.
    bool checkpoint(std::string& error);

    // From now on the log is folded in on a thread of its own instead of
    // by the commit that fills it (checkpointer.h); until close().
    bool checkpointInBackground(std::string& error);
    // Between commits, on the committing thread: folds the log in when it
    // has grown long all the same (Checkpointer::foldIfLong).
    void foldLogIfLong();

    // PRAGMA integrity_check: "ok", or what it found.
    std::string integrityCheck();

    // Whether the file at the path is still the database this store opened
    // and still whole enough to be one: empty when it is, else what became
    // of it (deleted, moved, replaced, truncated, overwritten).  SQLite
    // goes on writing into a file that was deleted or moved, and reads a
    // truncated one as empty, so a change would be answered and lost.
    std::string fileProblem() const;

  private:
    class ReadTransaction;
    bool readHead(const HeaderVisitor& onHeader, std::string& error);
    bool visitRows(sqlite3_stmt* rows, const RowVisitor& onRow, std::string& error);
    bool exec(const char* sql, std::string& error);
    bool writeRecords(const std::vector<RecordChange>& changes, std::string& error);
    bool writeMeta(const char* key, const std::string& value, std::string& error);
    bool writeAnswer(const KeptAnswer& answered, std::string& error);
    bool writeWorld(const Json& doc, std::string& error);
    bool writeCounts(const RecordCounts& counts, bool exactly, std::string& error);
    bool readCounts(RecordCounts& counts);
    sqlite3_stmt* statement(sqlite3_stmt*& kept, const char* sql, std::string& error);

    sqlite3* db_ = nullptr;
    std::unique_ptr<Checkpointer> checkpoints_;
    std::string path_;
    int fd_ = -1;                              // the database file as opened, to see what becomes of it
    long long nextOrd_ = -1;                   // the place of the next new record; read at the first write
    std::optional<RecordCounts> countsStored_; // as meta holds them, once known
    int version_ = 0;
    unsigned long long answersWritten_ = 0;
    // Prepared once: every commit runs them.
    sqlite3_stmt* putAnswer_ = nullptr;
    sqlite3_stmt* putMeta_ = nullptr;
    sqlite3_stmt* putRecord_ = nullptr;
    sqlite3_stmt* removeRecord_ = nullptr;
};

} // namespace rsmsim::store

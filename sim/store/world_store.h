// A world kept in an SQLite database, record by record: the header of the
// world's JSON form and one row per record (a media type, library, drive,
// slot, cartridge with its sides, logical media, pool or operator
// request), each row holding the record's JSON in its binary form
// (MessagePack), which reads back several times faster than text.  A change writes the rows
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

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace rsmsim::store {

using Json = nlohmann::ordered_json;

inline constexpr const char* kDatabaseFormat = "rsmsim world database";
inline constexpr int kDatabaseVersion = 1;

// The lists of the world's JSON form, in order; a record's kind is its index.
extern const char* const kKinds[8];

// One record to write: its id text and kind, and its JSON, or nothing when
// the object is gone and its row is to be removed.
struct RecordChange {
    std::string id;
    int kind = 0;
    std::optional<Json> body;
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

class WorldStore {
  public:
    WorldStore() = default;
    ~WorldStore();
    WorldStore(const WorldStore&) = delete;
    WorldStore& operator=(const WorldStore&) = delete;

    // Opens (create: creating) the database at path.  An existing file must
    // be such a database.  False with error saying why.
    bool open(const std::string& path, bool create, std::string& error);
    bool isOpen() const { return db_ != nullptr; }
    // Closes the database, its log folded in.
    void close();

    // Whether the database holds a world yet.
    bool hasWorld();

    // The whole world as its JSON form.  False with error naming the row
    // whose JSON is broken.
    bool readWorld(Json& doc, std::string& error);

    // Replaces the whole world by this JSON form, in one transaction, with
    // the answer of the request that did it, if any.
    bool replaceWorld(const Json& doc, std::string& error, const KeptAnswer* answered = nullptr);

    // Writes the header and the changed records, in one transaction, with
    // the answer of the request that changed them, if any.
    bool applyChanges(const Json& header, const std::vector<RecordChange>& changes, std::string& error,
                      const KeptAnswer* answered = nullptr);

    // The answers kept, those older than kKeepAnswersSeconds dropped first.
    bool readAnswers(std::vector<KeptAnswer>& answers, long long now, std::string& error);

    // A tool's own state beside the world (rsmhost's configuration); null
    // when none was stored.
    bool readHost(Json& host, std::string& error);
    bool writeHost(const Json& host, std::string& error);

    // PRAGMA integrity_check: "ok", or what it found.
    std::string integrityCheck();

  private:
    bool exec(const char* sql, std::string& error);
    bool writeRecords(const std::vector<RecordChange>& changes, std::string& error);
    bool writeMeta(const char* key, const std::string& value, std::string& error);
    bool writeAnswer(const KeptAnswer& answered, std::string& error);

    sqlite3* db_ = nullptr;
    long long nextOrd_ = -1; // the place of the next new record; read at the first write
    unsigned long long answersWritten_ = 0;
    sqlite3_stmt* putAnswer_ = nullptr;
};

} // namespace rsmsim::store

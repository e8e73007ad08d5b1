// A world kept in an SQLite database, record by record: the header of the
// world's JSON form and one row per record (a media type, library, drive,
// slot, cartridge with its sides, logical media, pool or operator
// request), each row holding the record's JSON in its binary form
// (MessagePack), which reads back several times faster than text.  A change writes the rows
// of the records that changed, in one transaction.  The database runs in
// WAL mode, so that readers (an export, a show) never wait for the writer.
//
//   meta(key TEXT PRIMARY KEY, value TEXT)        "format", "version",
//                                                 "header" (the JSON header),
//                                                 "host" (a tool's own state)
//   records(id TEXT PRIMARY KEY, kind INTEGER,    kind: the list of the JSON form;
//           ord INTEGER, body BLOB)               ord: the record's place in it
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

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

// One record to write whole, already in its stored form: its kind, its id
// text and its JSON in MessagePack.
struct EncodedRecord {
    int kind = 0;
    std::string id;
    std::vector<std::uint8_t> body;
};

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

    // The world record by record, in the order of its lists, without the
    // whole document: first the header and the number of records of each
    // kind, then each record's JSON with its kind (the visitor may take it).  The records are decoded
    // on a few threads and handed over in order on the calling thread, each
    // freed once its visitor returns.  A visitor that answers false ends
    // the read (error is then its own); false with error naming the row
    // whose JSON is broken.
    using HeaderVisitor = std::function<bool(const Json& header, const std::array<size_t, 8>& counts)>;
    using RecordVisitor = std::function<bool(int kind, Json& record)>;
    bool readRecords(const HeaderVisitor& onHeader, const RecordVisitor& onRecord, std::string& error);

    // Replaces the whole world by this JSON form, in one transaction.
    bool replaceWorld(const Json& doc, std::string& error);

    // The same from a header's JSON text and records already encoded, in
    // the order of their lists.
    bool replaceWorld(const std::string& header, const std::vector<EncodedRecord>& records, std::string& error);

    // Writes the header and the changed records, in one transaction.
    bool applyChanges(const Json& header, const std::vector<RecordChange>& changes, std::string& error);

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

    sqlite3* db_ = nullptr;
    long long nextOrd_ = -1; // the place of the next new record; read at the first write
};

} // namespace rsmsim::store

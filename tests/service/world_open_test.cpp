// The service opening a world database: one of the older form (every
// record's JSON in MessagePack) opens as the same world and is written in
// the compact form as it opens; a damaged compact row stops the open with
// the row named.
#include "world_folder.h"

#include <gtest/gtest.h>

#include <rsmsim/client.h>
#include <rsmsim/control.h>

#include <store/record_form.h>

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rsmsim::store::Json;

// Has a service write a world database, alters the file through SQLite while the service is
// stopped, and then checks what the next open makes of it. serveAWorld() fills the world, saves
// its text and stops the service; sql() and rows() then work on the file directly, which is why
// they belong between a stop and the next useWorld(). One test turns the rows back into the older
// form and expects the same world and compact rows, the other cuts a row short and expects a
// refusal.
class WorldOpen : public WorldFolderTest {
  protected:
    WorldOpen() : WorldFolderTest("rsmsim-open") {}

    // A world with a record of every kind and odd texts in it, served and
    // stored; its text as the service saves it.
    std::string serveAWorld()
    {
        std::string error;
        EXPECT_TRUE(rsmsim::useWorld(world_, error)) << error;
        rsmsim::reset();
        rsmsim::DefaultWorld made = rsmsim::buildDefaultWorld();
        rsmsim::CartridgeSpec odd;
        odd.library = made.library;
        odd.mediaType = made.mediaType;
        // The literal is split because a hex escape takes in as many hex digits as follow:
        // unsplit, the C of CHER would be read as part of the escape.
        odd.barCode = "B\xFC"
                      "CHER";
        // The explicit length 3 keeps the zero byte and the 0xFF after it; built from the literal
        // alone, the string would end after the A.
        odd.sides = {rsmsim::SideSpec{std::string("A\0\xFF", 3), "", ""}, rsmsim::SideSpec{"", "Other Label"}};
        odd.allocated = true;
        rsmsim::addCartridge(odd);
        HANDLE session = OpenNtmsSessionA(nullptr, "opener", 0);
        NTMS_GUID pool{};
        EXPECT_EQ(CreateNtmsMediaPoolA(session, "Pools", nullptr, NTMS_OPEN_ALWAYS, nullptr, &pool), 0u);
        NTMS_GUID app{};
        EXPECT_EQ(CreateNtmsMediaPoolA(session, "Pools\\App", &made.mediaType, NTMS_OPEN_ALWAYS, nullptr, &app), 0u);
        NTMS_GUID moved = made.cartridges[2].physical;
        // Puts a cartridge into the new pool, so that the allocation from that pool just below has
        // one to take.
        EXPECT_EQ(MoveToNtmsMediaPool(session, &moved, &app), 0u);
        NTMS_GUID media{};
        EXPECT_EQ(AllocateNtmsMedia(session, &app, nullptr, &media, 0, 0, nullptr), 0u);
        const char label[] = "VOL1VOL007";
        // The array has 11 bytes with its closing zero; sizeof label - 1 passes the 10 of the
        // text.
        EXPECT_EQ(
            UpdateNtmsOmidInfo(session, &media, NTMS_OMID_TYPE_RAW_LABEL, sizeof label - 1, const_cast<char*>(label)),
            0u);
        NTMS_GUID drive{};
        EXPECT_EQ(MountNtmsMedia(session, &media, &drive, 1, NTMS_MOUNT_READ, 0, 0, nullptr), 0u);
        NTMS_GUID request{};
        EXPECT_EQ(SubmitNtmsOperatorRequestA(session, NTMS_OPREQ_MESSAGE, "take \xE9 out", &media, nullptr, &request),
                  0u);
        CloseNtmsSession(session);
        // Saved while the service still has the world, because after useLocalWorld() the call
        // would answer for the process's own world.
        std::string served = rsmsim::saveWorld();
        EXPECT_TRUE(rsmsim::stopWorldService(world_, error)) << error;
        rsmsim::useLocalWorld();
        return served;
    }

    // Runs SQL on the stopped world's database.
    void sql(const std::string& statement)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(world_.c_str(), &db), SQLITE_OK);
        // Stays null when the statement succeeds. It is streamed on failure alone, and
        // sqlite3_free accepts null.
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
        sqlite3_free(message);
        sqlite3_close(db);
    }

    struct Row {
        std::string id;
        int kind;
        std::vector<std::uint8_t> body;
    };
    // Reads the records into memory and closes the connection before returning, so callers may
    // write to the file while they walk the result. The order is whatever SQLite gives. The
    // version is read too if a place for it is passed.
    std::vector<Row> rows(std::string* version = nullptr)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(world_.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* select = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT id, kind, body FROM records", -1, &select, nullptr), SQLITE_OK);
        std::vector<Row> found;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // SQLite's column pointers hold until the next step, so id and body are copied into
            // the Row at once.
            const auto* body = static_cast<const std::uint8_t*>(sqlite3_column_blob(select, 2));
            found.push_back(Row{reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                                sqlite3_column_int(select, 1),
                                std::vector<std::uint8_t>(body, body + sqlite3_column_bytes(select, 2))});
        }
        sqlite3_finalize(select);
        if (version) {
            EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'version'", -1, &select, nullptr),
                      SQLITE_OK);
            EXPECT_EQ(sqlite3_step(select), SQLITE_ROW);
            *version = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
            sqlite3_finalize(select);
        }
        sqlite3_close(db);
        return found;
    }
};

TEST_F(WorldOpen, ADatabaseOfTheOlderFormOpensAsTheSameWorldAndIsWrittenAnew)
{
    const std::string served = serveAWorld();
    // The database as the first version wrote it: each record's JSON in
    // MessagePack.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(world_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* put = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE records SET body = ?1 WHERE id = ?2", -1, &put, nullptr), SQLITE_OK);
    // The rows are read in full over a second connection, closed again before the first update, so
    // the loop does not read what it is rewriting.
    for (const Row& row : rows()) {
        Json record;
        std::string fault;
        ASSERT_TRUE(rsmsim::store::decodeBody(row.kind, row.body.data(), row.body.size(), record, fault)) << fault;
        std::vector<std::uint8_t> older = Json::to_msgpack(record);
        // A statement that has been stepped must be reset before new values can be bound; on the
        // first turn this does nothing.
        sqlite3_reset(put);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on the
        // local vector, which goes at the end of the turn.
        sqlite3_bind_blob(put, 1, older.data(), static_cast<int>(older.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(put, 2, row.id.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(put), SQLITE_DONE);
    }
    sqlite3_finalize(put);
    sqlite3_close(db);
    // The version has to match the bodies just written: it is what marks the database as one of
    // the older form.
    sql("UPDATE meta SET value = '1' WHERE key = 'version'");

    std::string error;
    ASSERT_TRUE(rsmsim::useWorld(world_, error)) << error;
    EXPECT_EQ(rsmsim::saveWorld(), served);
    // The service is stopped before rows() reads the file directly.
    ASSERT_TRUE(rsmsim::stopWorldService(world_, error)) << error;

    std::string version;
    std::vector<Row> now = rows(&version);
    EXPECT_EQ(version, "2");
    // With no rows the loop below would pass without having checked anything.
    ASSERT_FALSE(now.empty());
    for (const Row& row : now)
        EXPECT_TRUE(rsmsim::store::isCompact(row.body.data(), row.body.size())) << row.id;
    // And it opens again, as itself.
    ASSERT_TRUE(rsmsim::useWorld(world_, error)) << error;
    EXPECT_EQ(rsmsim::saveWorld(), served);
}

TEST_F(WorldOpen, ADamagedCompactRowStopsTheOpenWithTheRowNamed)
{
    serveAWorld();
    std::string cartridge;
    // Rows of kind 4 are taken as cartridges; if there are several, the last one read is used.
    for (const Row& row : rows())
        if (row.kind == 4) cartridge = row.id;
    ASSERT_FALSE(cartridge.empty());
    sql("UPDATE records SET body = substr(body, 1, length(body) - 1) WHERE id = '" + cartridge + "'");

    // Reads the file anew on each call, so it can show the row before and after the refused open.
    // An id that is not found gives an empty body.
    auto bodyOf = [&](const std::string& id) {
        for (Row& row : rows())
            if (row.id == id) return row.body;
        return std::vector<std::uint8_t>();
    };
    const std::vector<std::uint8_t> damaged = bodyOf(cartridge);

    std::string error;
    EXPECT_FALSE(rsmsim::useWorld(world_, error));
    // The message must carry the id of the row that was cut, not just the reason.
    EXPECT_NE(error.find("records[" + cartridge + "]: the compact record is damaged"), std::string::npos) << error;
    rsmsim::useLocalWorld();
    // Nothing was written over it: the row is as it was left.
    EXPECT_EQ(bodyOf(cartridge), damaged);
}

} // namespace

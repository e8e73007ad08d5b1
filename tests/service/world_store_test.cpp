// The world's database read record by record: the records of a world large
// enough to span many batches come in the order of their lists, a visitor
// may end the read, and a broken row far into the read is named.  A change
// set of several requests is written whole or not at all.
#include <gtest/gtest.h>

#include <store/world_store.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rsmsim::store::Json;
using rsmsim::store::WorldStore;

// Spans several of the read's batches, whose size the store chooses.
constexpr int kCartridges = 5000;

class StoreRead : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "rsmsim-store-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "world.db").string();
        Json doc = {{"format", "rsmsim world"}, {"nextId", 7}};
        for (const char* kind : rsmsim::store::kKinds)
            doc[kind] = Json::array();
        doc["mediaTypes"].push_back({{"id", "type"}, {"n", 0}});
        for (int i = 0; i < kCartridges; ++i)
            doc["cartridges"].push_back({{"id", "c" + std::to_string(i)}, {"n", i}});
        doc["pools"].push_back({{"id", "pool"}, {"n", 0}});
        std::string error;
        ASSERT_TRUE(store_.open(path_, true, error)) << error;
        ASSERT_TRUE(store_.replaceWorld(doc, error)) << error;
    }
    void TearDown() override
    {
        store_.close();
        fs::remove_all(dir_);
    }

    fs::path dir_;
    std::string path_;
    WorldStore store_;
};

TEST_F(StoreRead, RecordsComeInTheOrderOfTheirListsAfterTheHeaderAndCounts)
{
    std::string error;
    Json header;
    std::array<size_t, 8> counts{};
    std::vector<std::pair<int, std::string>> seen;
    ASSERT_TRUE(store_.readRecords(
        [&](const Json& h, const std::array<size_t, 8>& c) {
            header = h;
            counts = c;
            return true;
        },
        [&](int kind, Json& record) {
            seen.emplace_back(kind, record.at("id").get<std::string>());
            return true;
        },
        error))
        << error;
    EXPECT_EQ(header.at("nextId"), 7);
    EXPECT_FALSE(header.contains("cartridges"));
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[4], static_cast<size_t>(kCartridges));
    EXPECT_EQ(counts[6], 1u);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kCartridges) + 2);
    EXPECT_EQ(seen.front(), std::make_pair(0, std::string("type")));
    for (int i = 0; i < kCartridges; ++i)
        ASSERT_EQ(seen[1 + i], std::make_pair(4, "c" + std::to_string(i))) << "record " << i;
    EXPECT_EQ(seen.back(), std::make_pair(6, std::string("pool")));

    // The whole document is made from the same read.
    Json doc;
    ASSERT_TRUE(store_.readWorld(doc, error)) << error;
    EXPECT_EQ(doc.at("cartridges").size(), static_cast<size_t>(kCartridges));
    EXPECT_EQ(doc.at("cartridges").back().at("n"), kCartridges - 1);
}

// The figures a read gives before the rows (which size the loader's
// tables) are those the store keeps beside the header while they bound the
// rows from above; figures that are missing or that no database of its size
// could hold are not trusted, and the rows are counted instead.
TEST_F(StoreRead, TheCountsBeforeTheRowsBoundTheRows)
{
    auto countsRead = [&] {
        std::array<size_t, 8> counts{};
        std::string error;
        store_.readRecords(
            [&](const Json&, const std::array<size_t, 8>& c) {
                counts = c;
                return false; // the figures are all this wants
            },
            [](int, Json&) { return true; }, error);
        return counts;
    };
    EXPECT_EQ(countsRead()[4], static_cast<size_t>(kCartridges));

    // Commits that say what the model holds: a kind that grows past the
    // figures is written again, one that shrinks a little stays bounded.
    auto commitCartridges = [&](size_t model, const char* id, bool removed) {
        rsmsim::store::ChangeSet changes;
        changes.header = Json{{"format", "rsmsim world"}, {"nextId", 7}};
        changes.records.push_back({id, 4, removed ? std::nullopt : std::optional<Json>(Json{{"id", id}})});
        changes.counts = rsmsim::store::RecordCounts{1, 0, 0, 0, model, 0, 1, 0};
        std::string error;
        EXPECT_TRUE(store_.commit(changes, error)) << error;
    };
    commitCartridges(kCartridges + 1, "grown", false);
    EXPECT_EQ(countsRead()[4], static_cast<size_t>(kCartridges) + 1);
    commitCartridges(kCartridges, "grown", true);
    EXPECT_EQ(countsRead()[4], static_cast<size_t>(kCartridges) + 1);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    for (const char* figures : {"1 0 0 0 99999999 0 1 0", "1 0 0 0 5000 0 1", "1 0 0 0 5000 0 1 0 7", "1 0 0 0 x 0 1 0",
                                "1 0 0 0 -5000 0 1 0", ""}) {
        SCOPED_TRACE(figures);
        std::string update = std::string("UPDATE meta SET value = '") + figures + "' WHERE key = 'counts'";
        ASSERT_EQ(sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(countsRead()[4], static_cast<size_t>(kCartridges));
    }
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM meta WHERE key = 'counts'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(countsRead()[4], static_cast<size_t>(kCartridges));
    EXPECT_EQ(countsRead()[0], 1u);
}

TEST_F(StoreRead, AVisitorThatAnswersFalseEndsTheRead)
{
    struct Case {
        const char* name;
        bool headerStops;
        int stopAfter; // records visited before the visitor refuses
    };
    for (const Case& c : {Case{"at the header", true, 0}, Case{"at the first record", false, 1},
                          Case{"far into the read", false, kCartridges - 10}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        int visited = 0;
        bool read = store_.readRecords([&](const Json&, const std::array<size_t, 8>&) { return !c.headerStops; },
                                       [&](int, Json&) {
                                           ++visited;
                                           if (visited < c.stopAfter) return true;
                                           error = "refused";
                                           return false;
                                       },
                                       error);
        EXPECT_FALSE(read);
        EXPECT_EQ(visited, c.stopAfter);
        // The read ended whole: the database is free for the next one.
        Json doc;
        EXPECT_TRUE(store_.readWorld(doc, error)) << error;
    }
}

TEST_F(StoreRead, ABrokenRowFarIntoTheReadIsNamed)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    struct Case {
        const char* body;
        const char* error;
    };
    for (const Case& c : {Case{"x'92c0c0'", "records[c4321]: the body is no record"}, // MessagePack, no object
                          Case{"x'c1'", "records[c4321]: the compact record is damaged: the record is cut short at "
                                        "byte 1"}}) {
        std::string update = std::string("UPDATE records SET body = ") + c.body + " WHERE id = 'c4321'";
        ASSERT_EQ(sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        std::string error;
        int visited = 0;
        EXPECT_FALSE(store_.readRecords([](const Json&, const std::array<size_t, 8>&) { return true; },
                                        [&](int, Json&) { return ++visited, true; }, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(visited, 1 + 4321);
    }
    sqlite3_close(db);
}

} // namespace

// What several requests changed goes in one transaction: a world replaced
// whole comes first, the records changed after it stand, the header is the
// last one's, and every answer kept is there; a change set that fails
// midway leaves the database as it was.
TEST_F(StoreRead, AChangeSetIsWrittenWholeInItsOrderOrNotAtAll)
{
    rsmsim::store::ChangeSet changes;
    changes.world = Json{{"format", "rsmsim world"}, {"nextId", 8}, {"cartridges", {{{"id", "replaced"}}}}};
    changes.header = Json{{"format", "rsmsim world"}, {"nextId", 9}};
    changes.records.push_back({"after", 4, Json{{"id", "after"}}});
    changes.answers.push_back({std::string(16, 'a'), 1, "first", 100});
    changes.answers.push_back({std::string(16, 'b'), 5, "second", 100});
    std::string error;
    ASSERT_TRUE(store_.commit(changes, error)) << error;
    Json doc;
    ASSERT_TRUE(store_.readWorld(doc, error)) << error;
    EXPECT_EQ(doc["nextId"], 9);
    EXPECT_EQ(doc["cartridges"], (Json{{{"id", "replaced"}}, {{"id", "after"}}}));
    EXPECT_TRUE(doc["pools"].empty());
    std::vector<rsmsim::store::KeptAnswer> kept;
    ASSERT_TRUE(store_.readAnswers(kept, 100, error)) << error;
    ASSERT_EQ(kept.size(), 2u);
    for (const auto& answer : kept)
        EXPECT_EQ(answer.answer, answer.sequence == 1 ? "first" : "second");

    // The database refuses one row of the set (a trigger stands for a disk
    // that fails there): what came before it in the set goes with it.
    rsmsim::store::ChangeSet failing;
    failing.header = Json{{"format", "rsmsim world"}, {"nextId", 10}};
    failing.records.push_back({"new", 4, Json{{"id", "new"}}});
    failing.records.push_back({"bad", 4, Json{{"id", "bad"}}});
    failing.answers.push_back({std::string(16, 'c'), 1, "third", 100});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 100);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON records WHEN NEW.id = 'bad'"
                           " BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(store_.commit(failing, error));
    ASSERT_TRUE(store_.readWorld(doc, error)) << error;
    EXPECT_EQ(doc["nextId"], 9);
    EXPECT_EQ(doc["cartridges"].size(), 2u);
    ASSERT_TRUE(store_.readAnswers(kept, 100, error)) << error;
    EXPECT_EQ(kept.size(), 2u);
}

// Folded in beside the commits, the log stays short however many come
// without a pause between them (these would make a log of tens of
// thousands of pages), nothing committed is lost to the fold, and a store
// closed with its thread running leaves no log behind.
TEST_F(StoreRead, TheLogIsFoldedInBesideTheCommits)
{
    std::string error;
    ASSERT_TRUE(store_.checkpointInBackground(error)) << error;
    constexpr int kCommits = 6000;
    for (int i = 0; i < kCommits; ++i) {
        rsmsim::store::ChangeSet change;
        change.header = Json{{"format", "rsmsim world"}, {"nextId", 100 + i}};
        change.records.push_back({"c" + std::to_string(i % kCartridges), 4, Json{{"id", "changed"}, {"n", i}}});
        ASSERT_TRUE(store_.commit(change, error)) << error;
        store_.foldLogIfLong(); // as the service's committing thread does
    }
    // (Each commit writes the header's page and the record's at least.)
    std::uintmax_t page = 4096 + 24;
    std::uintmax_t most = page * 2 * rsmsim::store::Checkpointer::kFoldFrames;
    EXPECT_LT(fs::file_size(path_ + "-wal"), most);
    store_.close();
    EXPECT_FALSE(fs::exists(path_ + "-wal"));
    ASSERT_TRUE(store_.open(path_, false, error)) << error;
    Json doc;
    ASSERT_TRUE(store_.readWorld(doc, error)) << error;
    EXPECT_EQ(doc["nextId"], 100 + kCommits - 1);
    EXPECT_EQ(doc["cartridges"][(kCommits - 1) % kCartridges]["n"], kCommits - 1);
}

// The world read from its database in two parts at once (the cartridges
// beside the rest) is the world the read in one line makes, down to what
// is derived from it; and a damaged database is refused with the very
// message of the read in one line, nothing changed.
#include <gtest/gtest.h>

#include <rsmsim/control.h>
#include <rsmsim/ntmsapi.h>

#include "form/stored_world.h"
#include "form/world_json.h"
#include "store/world_store.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rsmsim::detail::WorldJson;

// Enough cartridges for the read in two parts to be taken.
constexpr size_t kCartridges = rsmsim::detail::SplitWorld::kCartridgesWorthIt + 8;

// Builds one world, keeps its saved text for the suite, and checks two ways of reading it back
// from a database against each other. That text is loaded again before each test, written into a
// WorldStore, and read both by loadStoredWorld and by the row callbacks of loadInOneLine. An
// intact database must give the same text and the same derived state on both paths. A damaged one
// must be refused by both with equal messages, leaving the loaded world as it was.
class StoredWorld : public ::testing::Test {
  protected:
    // A world with every kind of record: two libraries, cartridges of one
    // and of two sides, one in a drive, one offline, logical media, pools
    // with children, an operator request.  Its text and its JSON form.
    static void SetUpTestSuite()
    {
        rsmsim::reset();
        rsmsim::DefaultWorld made = rsmsim::buildDefaultWorld();
        NTMS_GUID twoSided = rsmsim::addMediaType("MO", 2);
        rsmsim::LibrarySpec spec;
        spec.name = "LIB2";
        spec.mediaTypes = {twoSided};
        NTMS_GUID second = rsmsim::addLibrary(spec);
        NTMS_GUID secondDrive = rsmsim::addDrive(second, "\\\\.\\Tape9");
        if (!rsmsim::findPool("Pools")) rsmsim::addPool("Pools");
        rsmsim::addPool("Pools\\App");
        NTMS_GUID child = rsmsim::addPool("Pools\\App\\Child", NTMS_POOLTYPE_APPLICATION, &twoSided);
        for (DWORD number = 1; number <= 4; ++number) {
            rsmsim::CartridgeSpec cartridge;
            cartridge.library = second;
            cartridge.mediaType = twoSided;
            cartridge.homeSlot = rsmsim::addSlot(second, number);
            // Numbers 1 and 3 go to the child pool, 2 and 4 get a zero pool id, and 1 and 2 are
            // allocated. The four so cover each pairing: 1 has both, 2 is allocated without the
            // pool, 3 has the pool alone, 4 has neither.
            cartridge.pool = number % 2 ? child : NTMS_GUID{};
            cartridge.sides = {rsmsim::SideSpec{}, rsmsim::SideSpec{}};
            cartridge.allocated = number <= 2;
            rsmsim::Cartridge added = rsmsim::addCartridge(cartridge);
            // The second side is loaded, not the first, so the drive's record has to tell the two
            // sides of one cartridge apart.
            if (number == 1) rsmsim::loadDrive(secondDrive, added.sides[1]);
        }
        // Starting at the default cartridges plus the four above brings the number added to
        // kCartridges, eight over the threshold for the read in two parts. The one removed below
        // cannot take the world under it.
        for (size_t i = made.cartridges.size() + 4; i < kCartridges; ++i) {
            rsmsim::CartridgeSpec cartridge;
            cartridge.library = made.library;
            cartridge.mediaType = made.mediaType;
            cartridge.barCode = "X" + std::to_string(i);
            cartridge.allocated = i % 97 == 0;
            rsmsim::addCartridge(cartridge);
        }
        rsmsim::removeCartridge(made.cartridges[5].physical);
        HANDLE session = OpenNtmsSessionA(nullptr, "loader", 0);
        NTMS_GUID request{};
        SubmitNtmsOperatorRequestA(session, NTMS_OPREQ_MESSAGE, "mind the gap", nullptr, nullptr, &request);
        CloseNtmsSession(session);
        // As read back once: a read puts the offline cartridge into RSM's
        // offline library.
        std::string error;
        EXPECT_TRUE(rsmsim::loadWorld(rsmsim::saveWorld(), error)) << error;
        // Saved after the round trip, so it is already in the form a load leaves behind. The tests
        // compare later saves with this text byte for byte.
        text_ = new std::string(rsmsim::saveWorld());
    }
    static void TearDownTestSuite()
    {
        delete text_;
        text_ = nullptr;
    }

    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a buffer it may
        // change.
        std::string pattern = (fs::temp_directory_path() / "rsmsim-stored-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Each case starts from the world as built, whatever the last one read.
        std::string error;
        ASSERT_TRUE(rsmsim::loadWorld(*text_, error)) << error;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Parsed anew from the suite's text on each call: the caller gets its own copy, and it shows
    // the world as built, not the one loaded at the moment.
    static WorldJson doc() { return WorldJson::parse(*text_); }

    // The world as a database, opened.
    std::string store(const WorldJson& world, rsmsim::store::WorldStore& into)
    {
        // The counter gives each store its own file, world1.db, world2.db and so on, since the
        // damage test makes several within one folder.
        std::string path = (dir_ / ("world" + std::to_string(++stores_) + ".db")).string();
        std::string error;
        EXPECT_TRUE(into.open(path, true, error)) << error;
        // Damaged worlds pass through here too and must be written without complaint; the refusal
        // is expected from the read.
        EXPECT_TRUE(into.replaceWorld(world, error)) << error;
        return path;
    }

    // The read in one line alone.
    static bool loadInOneLine(rsmsim::store::WorldStore& from, std::string& error)
    {
        // The rows are gathered in this object and reach the live world with install() alone. The
        // callbacks put their reason into loadError and return false, while readRows reports its
        // own faults in error.
        rsmsim::detail::StreamedWorld loaded;
        std::string loadError;
        bool read =
            from.readRows([&](const WorldJson& header,
                              const std::array<size_t, 8>& counts) { return loaded.begin(header, counts, loadError); },
                          [&](int kind, const std::string& id, const std::uint8_t* body, size_t size) {
                              return loaded.addStored(kind, id, body, size, loadError);
                          },
                          error);
        // A callback's reason names the record at fault, so it takes the place of what readRows
        // reported. If the callbacks left no reason, the message of readRows stands.
        if (!read && !loadError.empty()) error = loadError;
        // The && keeps install() from running after a failed read, which is why a refusal can
        // leave the world unchanged.
        return read && loaded.install(error);
    }

    // What is derived from the records: every object as its information
    // reports it (pools' counts, drives' loads, sides' logical media) and
    // every container's lists in their order.
    static std::string derived()
    {
        // The ids come from the saved text, so an object that a read lost is still looked up and
        // shows as "none" instead of dropping out of the comparison.
        WorldJson world = doc();
        std::vector<std::string> ids, containers;
        for (const char* kind : rsmsim::detail::kRecordKinds)
            for (const auto& record : world[kind]) {
                ids.push_back(record["id"].get<std::string>());
                if (kind == std::string("libraries") || kind == std::string("pools")) containers.push_back(ids.back());
                // A cartridge's sides are objects with ids of their own, but logical media list
                // their sides as plain id strings. The is_object test below takes the first sort
                // and passes over the second.
                if (record.contains("sides") && record["sides"].is_array())
                    for (const auto& side : record["sides"])
                        if (side.is_object()) ids.push_back(side["id"].get<std::string>());
            }
        std::string seen;
        for (const auto& text : ids) {
            NTMS_OBJECTINFORMATIONA info;
            // The whole structure is compared as raw bytes, so padding and fields that are not
            // filled in must start from the same zeros each time.
            std::memset(&info, 0, sizeof info);
            seen += text + (rsmsim::peek(*rsmsim::parseIdText(text), info) ? "" : " none") + ":";
            seen.append(reinterpret_cast<const char*>(&info), sizeof info);
        }
        HANDLE session = OpenNtmsSessionA(nullptr, "looker", 0);
        // Room for twice the number of cartridges built, so that a container's list fits in one
        // call.
        std::vector<NTMS_GUID> listed(2 * kCartridges);
        for (const auto& text : containers) {
            NTMS_GUID id = *rsmsim::parseIdText(text);
            seen += text + ":";
            for (DWORD type : {NTMS_PHYSICAL_MEDIA, NTMS_STORAGESLOT, NTMS_DRIVE, NTMS_MEDIA_POOL}) {
                // Set again for each type, because the call takes the capacity in count and gives
                // back the number found there.
                DWORD count = static_cast<DWORD>(listed.size());
                // A container that cannot list this type adds nothing. Ids that are listed go in
                // as they come, so a changed order changes the result too.
                if (EnumerateNtmsObject(session, &id, listed.data(), &count, type, 0) != 0) continue;
                for (DWORD i = 0; i < count; ++i)
                    seen += rsmsim::idText(listed[i]);
            }
        }
        CloseNtmsSession(session);
        return seen;
    }

    // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite, and read but not
    // changed by the tests.
    static std::string* text_;
    fs::path dir_;
    int stores_ = 0;
};

std::string* StoredWorld::text_ = nullptr;

TEST_F(StoredWorld, TheWorldReadInTwoPartsIsTheWorldReadInOneLine)
{
    // Taken before the first database read, from the world that SetUp loaded from text. It is a
    // third witness beside the two reads, which could otherwise agree on the same mistake.
    const std::string derivedAsBuilt = derived();
    rsmsim::store::WorldStore database;
    store(doc(), database);

    rsmsim::detail::StoredWorldRead how;
    std::string error;
    ASSERT_TRUE(rsmsim::detail::loadStoredWorld(database, how, error)) << error;
    // Without this check a fall back to the read in one line would pass unnoticed, and the test
    // would compare that read with itself.
    EXPECT_TRUE(how.inTwoParts);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole worlds.
    EXPECT_TRUE(rsmsim::saveWorld() == *text_);
    const std::string derivedInTwoParts = derived();

    ASSERT_TRUE(loadInOneLine(database, error)) << error;
    EXPECT_TRUE(rsmsim::saveWorld() == *text_);
    EXPECT_TRUE(derived() == derivedInTwoParts);
    EXPECT_TRUE(derivedAsBuilt == derivedInTwoParts);
}

// Places in the world as built.
size_t indexOf(const WorldJson& world, const char* kind, const std::function<bool(const WorldJson&)>& match)
{
    for (size_t i = 0; i < world[kind].size(); ++i)
        if (match(world[kind][i])) return i;
    // This fails the test but lets it go on, so the 0 below is a stand-by index and not a match.
    ADD_FAILURE() << "no such record in " << kind;
    return 0;
}

bool inLibrary(const WorldJson& record, const std::string& library)
{
    // A cartridge without a home slot is passed over, since the home slot cases need one that has
    // a slot to be replaced.
    return record["library"] == library && !record["homeSlot"].is_null();
}

TEST_F(StoredWorld, ADamagedDatabaseIsRefusedWithTheMessageOfTheReadInOneLine)
{
    const WorldJson built = doc();
    const std::string first = built["libraries"][0]["id"], second = built["libraries"][1]["id"];
    const size_t homed = indexOf(built, "cartridges", [&](const WorldJson& c) { return inLibrary(c, first); });
    const size_t otherSlot = indexOf(built, "slots", [&](const WorldJson& s) { return s["library"] == second; });
    const size_t loadedDrive = indexOf(built, "drives", [](const WorldJson& d) { return !d["loaded"].is_null(); });
    const size_t occupied = indexOf(built, "slots", [](const WorldJson& s) { return !s["occupant"].is_null(); });
    // The expected messages carry the place in the array: with 500 cartridges, last is 499 and the
    // text begins with "cartridges[499]".
    const size_t last = built["cartridges"].size() - 1;
    const std::string noId = "{0BADF00D-0000-0000-0000-000000000000}";
    // The reference return type is needed: a plain auto would return a copy, and the damage would
    // be written to that copy and lost.
    auto cartridge = [&](WorldJson& w, size_t i) -> WorldJson& { return w["cartridges"][i]; };

    struct Case {
        const char* what;
        // Changes the JSON before it is stored. Null means that the JSON stays whole and the
        // stored row is cut by SQL instead.
        std::function<void(WorldJson&)> damage;
        std::string named; // a part of the message
    };
    const std::vector<Case> cases = {
        {"a side with a slot's id", [&](WorldJson& w) { cartridge(w, last)["sides"][0]["id"] = w["slots"][0]["id"]; },
         "cartridges[" + std::to_string(last) + "].sides[0].id: is also the id of slots[0]"},
        {"a home slot in another library",
         [&](WorldJson& w) { cartridge(w, homed)["homeSlot"] = w["slots"][otherSlot]["id"]; },
         "cartridges[" + std::to_string(homed) + "].homeSlot: the home slot lies outside the cartridge's library"},
        {"a home slot that is no slot", [&](WorldJson& w) { cartridge(w, homed)["homeSlot"] = noId; },
         "cartridges[" + std::to_string(homed) + "].homeSlot: no such slot " + noId},
        {"a cartridge of a pool that is no pool", [&](WorldJson& w) { cartridge(w, last)["pool"] = noId; },
         "cartridges[" + std::to_string(last) + "].pool: no such pool " + noId},
        {"a slot's occupant that is no cartridge", [&](WorldJson& w) { w["slots"][occupied]["occupant"] = noId; },
         "slots[" + std::to_string(occupied) + "].occupant: no such cartridge " + noId},
        {"a logical media on a cartridge, not a side",
         [&](WorldJson& w) { w["logicalMedia"][0]["sides"][0] = cartridge(w, last)["id"]; },
         "logicalMedia[0].sides[0]: no such side"},
        {"a drive that holds a side of another cartridge",
         [&](WorldJson& w) { w["drives"][loadedDrive]["savedPartition"] = cartridge(w, last)["sides"][0]["id"]; },
         "drives[" + std::to_string(loadedDrive) + "].savedPartition: is no side of the cartridge in the drive"},
        {"two cartridges at one place in their pool",
         [&](WorldJson& w) { cartridge(w, last)["poolSeq"] = cartridge(w, last - 1)["poolSeq"]; },
         "cartridges[" + std::to_string(last) + "].poolSeq: is also another cartridge's"},
        {"a cartridge's body cut short", nullptr, "the compact record is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so that one damage at a time is in the database and the
        // message can be tied to it.
        WorldJson damaged = built;
        if (c.damage) c.damage(damaged);
        rsmsim::store::WorldStore database;
        std::string path = store(damaged, database);
        if (!c.damage) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            // substr counts from 1, so a body of 40 bytes keeps bytes 1 to 39. The record's last
            // byte is gone while its row and id stay.
            std::string cut = "UPDATE records SET body = substr(body, 1, length(body) - 1) WHERE id = '" +
                              cartridge(damaged, last)["id"].get<std::string>() + "'";
            EXPECT_EQ(sqlite3_exec(db, cut.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }

        std::string inOneLine;
        EXPECT_FALSE(loadInOneLine(database, inOneLine));
        // This pins the reason to the damage made. The equality further down then compares the
        // full messages, so both reads cannot pass by failing for some unrelated cause.
        EXPECT_NE(inOneLine.find(c.named), std::string::npos) << inOneLine;
        rsmsim::detail::StoredWorldRead how;
        std::string error;
        EXPECT_FALSE(rsmsim::detail::loadStoredWorld(database, how, error));
        EXPECT_EQ(error, inOneLine);
        // Checked after both refusals, so a change left behind by either read would show here.
        EXPECT_TRUE(rsmsim::saveWorld() == *text_);
    }
}

} // namespace

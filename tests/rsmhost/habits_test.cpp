// The command line's habits through rsmhost's binary: suggestions, short
// flags, refused combinations, the exit statuses of its table, the world
// the environment names, standard input and output as "-", one encoding,
// the faults listed and cleared, and the hints of calls that failed.
#include "rsmhost_fixture.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace {

using namespace rsmhost_test;

using Habits = Rsmhost;

// A mistyped command, option or help topic gets its nearest spelling (a
// swap of two letters is one edit), a usage status, and no wall of help.
TEST_F(Habits, SuggestionsForMistypedWords)
{
    struct Case {
        std::vector<std::string> args;
        const char* suggestion;
    };
    const Case cases[] = {
        {{"shwo"}, "did you mean show?"},         {{"show", "--mpa"}, "did you mean --map?"},
        {{"alocate"}, "did you mean allocate?"},  {{"help", "alocate"}, "did you mean allocate?"},
        {{"help", "sohw"}, "did you mean show?"},
    };
    for (const auto& c : cases) {
        Ran ran = run(c.args);
        EXPECT_EQ(ran.status, 2) << c.args[0];
        EXPECT_NE(ran.err.find(c.suggestion), std::string::npos) << c.args.back() << ": " << ran.err;
        EXPECT_LT(std::count(ran.err.begin(), ran.err.end(), '\n'), 4) << ran.err; // not the whole help
        EXPECT_TRUE(ran.out.empty()) << ran.out;
    }
}

TEST_F(Habits, ShortFlagsGoTogether)
{
    Ran together = run({"-qj", "show"});
    ASSERT_EQ(together.status, 0) << together.err;
    Json doc = Json::parse(together.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << together.out;
    EXPECT_EQ(doc["command"], "show");

    Ran unknown = run({"-qx", "open"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown option -x"), std::string::npos) << unknown.err;
}

TEST_F(Habits, OptionsThatAskForTwoThingsAreRefused)
{
    writeFile(dir_ / "t.txt", "");
    const std::vector<std::string> cases[] = {
        {"trace", "t.txt", "--json", "--json-lines"},
        {"init-world", "--from", "w.json", "--cartridges", "5"},
    };
    for (const auto& args : cases) {
        Ran ran = run(args);
        // With --json, the refusal is the one document, and nothing else.
        if (args[0] == "trace") {
            EXPECT_EQ(Json::parse(ran.out, nullptr, false)["exitStatus"], 2) << ran.out;
        }
        EXPECT_EQ(ran.status, 2) << args[0] << ": " << ran.out;
        EXPECT_NE(ran.err.find("do not go together"), std::string::npos) << ran.err;
        if (args[0] != "trace") {
            EXPECT_TRUE(ran.out.empty()) << ran.out;
        }
    }
}

// Each failure lands on the status that the table gives its kind.
TEST_F(Habits, ExitStatusesFollowTheTable)
{
    ASSERT_EQ(run({"show"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--world", "", "show"}, 2},             // a bad argument
        {{"--world=", "show"}, 2},                // the same, written with =
        {{"--world", "/proc/x.db", "show"}, 4},   // a place where no world can be written
        {{"inject", "NEW001", "--slot", "0"}, 2}, // slots are numbered from 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.args).status, c.status) << c.args[0] << " " << c.args[1];
    // None of them put the cartridge anywhere.
    const Json after = world();
    for (const auto& cartridge : after["cartridges"])
        EXPECT_NE(cartridge["barCode"], "NEW001");
}

// Without --world, the world is the one RSMSIM_WORLD names, as a host's is;
// --verbose says which world and why, and --world still wins.
TEST_F(Habits, TheEnvironmentNamesTheWorld)
{
    const std::string named = (dir_ / "named.db").string();
    Ran viaEnvironment = run({"-v", "build-pool", "LIB1", "LTO"}, {"RSMSIM_WORLD=" + named});
    ASSERT_EQ(viaEnvironment.status, 0) << viaEnvironment.err;
    EXPECT_NE(viaEnvironment.err.find("using the world " + named + " (RSMSIM_WORLD)"), std::string::npos)
        << viaEnvironment.err;
    EXPECT_TRUE(fs::exists(named));
    EXPECT_FALSE(fs::exists(worldPath()));

    Ran overridden = run({"--verbose", "--world", "rsmworld.db", "show", "-q"}, {"RSMSIM_WORLD=" + named});
    ASSERT_EQ(overridden.status, 0);
    EXPECT_NE(overridden.err.find("using the world rsmworld.db (--world)"), std::string::npos) << overridden.err;
    EXPECT_TRUE(fs::exists(worldPath()));

    std::string error;
    rsmsim::stopWorldService(named, error);
}

TEST_F(Habits, DashIsStandardInputAndOutput)
{
    ASSERT_EQ(run({"build-pool", "LIB1", "LTO"}).status, 0);
    Ran exported = run({"export", "-"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_FALSE(fs::exists(dir_ / "-"));
    Json document = Json::parse(exported.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded());

    // init-world --from - reads what export - wrote.
    writeFile(dir_ / "world.json", exported.out);
    std::string command = std::string("cd '") + dir_.string() + "' && '" + RSMHOST_BINARY +
                          "' init-world --world copy.db --from - < world.json > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Ran copied = run({"--world", "copy.db", "export"});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(Json::parse(copied.out)["world"], document["world"]);
    std::string error;
    rsmsim::stopWorldService((dir_ / "copy.db").string(), error);

    // trace - reads standard input.
    writeFile(dir_ / "trace.txt", "2024-05-01 10:00:00.000 [7] rsmMountMedia: Entering rsmMountMedia\n");
    command = std::string("cd '") + dir_.string() + "' && '" + RSMHOST_BINARY + "' trace - < trace.txt > out.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_NE(readFile(dir_ / "out.txt").find("1 lines"), std::string::npos) << readFile(dir_ / "out.txt");
}

// A typed bar code is UTF-8 on the way in; every line prints it as UTF-8,
// as show does, never as the world's byte.
TEST_F(Habits, OneEncodingOnEveryLine)
{
    Ran injected = run({"inject", "B\xC3\x84R01"});
    ASSERT_EQ(injected.status, 0) << injected.err;
    EXPECT_NE(injected.out.find("B\xC3\x84R01"), std::string::npos) << injected.out;
    EXPECT_EQ(injected.out.find("B\xC4R"), std::string::npos);
    Ran removed = run({"remove", "B\xC3\x84R01"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_NE(removed.out.find("B\xC3\x84R01"), std::string::npos) << removed.out;
}

TEST_F(Habits, QuietShowPrintsNothing)
{
    Ran quiet = run({"show", "-q"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.out.empty()) << quiet.out;
    Ran requests = run({"requests", "--quiet"});
    EXPECT_EQ(requests.status, 0);
    EXPECT_TRUE(requests.out.empty()) << requests.out;
}

// fail --list shows what waits; --clear says what it forgot, and a second
// --clear that nothing is left.
TEST_F(Habits, PendingFaultsAreListedAndCleared)
{
    ASSERT_EQ(run({"fail", "MountNtmsMedia", "--nth", "2"}).status, 0);
    ASSERT_EQ(run({"fail", "AllocateNtmsMedia", "--result", "4312"}).status, 0);
    Json listed = runJson({"fail", "--list"});
    ASSERT_EQ(listed["result"]["pending"].size(), 2u);
    EXPECT_EQ(listed["result"]["pending"][0]["op"], "MountNtmsMedia");
    EXPECT_EQ(listed["result"]["pending"][0]["nth"], 2);
    EXPECT_EQ(listed["result"]["pending"][1]["result"], 4312);
    Ran text = run({"fail", "--list"});
    EXPECT_NE(text.out.find("2 faults are pending"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("AllocateNtmsMedia: call 1 answers 4312 (object not found)"), std::string::npos)
        << text.out;

    Ran cleared = run({"fail", "--clear"});
    EXPECT_NE(cleared.out.find("forgot 2 faults"), std::string::npos) << cleared.out;
    EXPECT_NE(cleared.out.find("MountNtmsMedia"), std::string::npos) << cleared.out;
    EXPECT_NE(run({"fail", "--clear"}).out.find("no faults were pending"), std::string::npos);
    EXPECT_TRUE(runJson({"fail", "--list"})["result"]["pending"].empty());
    EXPECT_EQ(run({"fail", "--list", "--clear"}).status, 2);
}

// fail --help names every operation that fail takes.
TEST_F(Habits, FailHelpNamesEveryOperation)
{
    Ran help = run({"fail", "--help"});
    for (const char* op :
         {"OpenNtmsSession", "CloseNtmsSession", "CreateNtmsMediaPool", "DeleteNtmsMediaPool", "EnumerateNtmsObject",
          "GetNtmsObjectInformation", "SetNtmsObjectInformation", "AllocateNtmsMedia", "DeallocateNtmsMedia",
          "MoveToNtmsMediaPool", "MountNtmsMedia", "DismountNtmsMedia", "UpdateNtmsOmidInfo",
          "SubmitNtmsOperatorRequestA", "SubmitNtmsOperatorRequestW"}) {
        EXPECT_NE(help.out.find(op), std::string::npos) << op;
        // And each of them is one that fail takes.
        EXPECT_EQ(run({"fail", op, "--nth", "1000"}).status, 0) << op;
    }
}

// A refusal that the world explains gets a hint: a volume in a drive, a
// pool that still holds cartridges.
TEST_F(Habits, HintsForBusyVolumesAndPoolsThatAreNotEmpty)
{
    ASSERT_EQ(run({"build-pool", "LIB1", "LTO"}).status, 0);
    ASSERT_EQ(run({"allocate"}).status, 0);
    ASSERT_EQ(run({"label", "VOL001"}).status, 0);
    ASSERT_EQ(run({"mount"}).status, 0);

    Json deleted = runJson({"delete", "VOL001"}, 1);
    EXPECT_EQ(deleted["hint"], "VOL001 is in Drive 0: dismount it first");
    Json destroyed = runJson({"destroy-pool", "LIB1"}, 1);
    EXPECT_EQ(destroyed["hint"],
              "Pools\\Main\\LIB1 holds 1 cartridge (VRX001): delete or delete-id releases its volumes first");
}

} // namespace

namespace {

// LIB1's pool with VOL001 on VRX001 mounted in Drive 0; the other eleven
// cartridges in Free\LTO.
class Selecting : public Rsmhost {
  protected:
    void SetUp() override
    {
        Rsmhost::SetUp();
        for (std::vector<std::string> args :
             {std::vector<std::string>{"build-pool", "LIB1", "LTO"}, {"allocate"}, {"label", "VOL001"}, {"mount"}})
            ASSERT_EQ(run(args).status, 0) << args[0];
    }
    static std::vector<std::string> barCodes(const Json& world)
    {
        std::vector<std::string> codes;
        for (const auto& cartridge : world["cartridges"])
            codes.push_back(cartridge["barCode"]);
        return codes;
    }
};

TEST_F(Selecting, ShowNarrowsToALibraryAPoolOrAVolume)
{
    Json volume = runJson({"show", "--volume", "VOL001"})["result"]["world"]["world"];
    EXPECT_EQ(barCodes(volume), std::vector<std::string>{"VRX001"});
    ASSERT_EQ(volume["drives"].size(), 1u); // the drive that holds it
    EXPECT_EQ(volume["libraries"].size(), 1u);

    Json pool = runJson({"show", "--pool", "free\\lto"})["result"]["world"]["world"];
    EXPECT_EQ(barCodes(pool).size(), 11u);
    EXPECT_TRUE(pool["drives"].empty());
    Ran text = run({"show", "--pool", "Free\\LTO"});
    EXPECT_EQ(text.out.find("VRX001"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("VRX002"), std::string::npos);

    // A pool of one cartridge: it, the drive that holds it, its library with
    // every slot, its logical media and the pool's parents, read without
    // the other cartridges.
    Json own = runJson({"show", "--pool", "Pools\\Main\\LIB1"})["result"]["world"]["world"];
    EXPECT_EQ(barCodes(own), std::vector<std::string>{"VRX001"});
    EXPECT_EQ(own["drives"].size(), 1u);
    EXPECT_EQ(own["libraries"].size(), 1u);
    EXPECT_EQ(own["slots"].size(), 20u);
    EXPECT_EQ(own["logicalMedia"].size(), 1u);
    EXPECT_EQ(own["pools"].size(), 3u);

    Json library = runJson({"show", "--library", "LIB1"})["result"]["world"]["world"];
    EXPECT_EQ(library["drives"].size(), 4u);
    EXPECT_EQ(library["slots"].size(), 20u);

    EXPECT_EQ(run({"show", "--library", "LIB9"}).status, 5);
    EXPECT_EQ(run({"show", "--pool", "Nowhere"}).status, 5);
    EXPECT_EQ(run({"show", "--library", "LIB1", "--volume", "VOL001"}).status, 2);
}

// describe finds a cartridge by any of its names, as mount does.
TEST_F(Selecting, DescribeTellsAllAboutOneCartridge)
{
    Json byName = runJson({"describe", "vol001"})["result"]["cartridge"];
    EXPECT_EQ(byName["barCode"], "VRX001");
    EXPECT_EQ(byName["where"], "Drive 0 (\\\\.\\Tape0)");
    EXPECT_EQ(byName["homeSlot"], 1);
    EXPECT_EQ(byName["pool"], "Pools\\Main\\LIB1");
    ASSERT_EQ(byName["sides"].size(), 1u);
    EXPECT_EQ(byName["sides"][0]["label"], "VOL001");
    const std::string lmid = byName["sides"][0]["logicalMedia"];
    for (const std::string& other : {std::string("VRX001"), lmid, byName["id"].get<std::string>()})
        EXPECT_EQ(runJson({"describe", other})["result"]["cartridge"], byName) << other;

    Ran text = run({"describe", "VRX002"});
    EXPECT_NE(text.out.find("slot 2"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Free\\LTO"), std::string::npos) << text.out;
    EXPECT_EQ(run({"describe", "NOPE01"}).status, 5);
}

} // namespace

namespace {

using Paging = Rsmhost;

// Long output goes through $PAGER on a terminal only, as git's does.
TEST_F(Paging, OnATerminalOnly)
{
    ASSERT_EQ(run({"show"}, {"PAGER=touch paged"}).status, 0);
    EXPECT_FALSE(fs::exists(dir_ / "paged")); // standard output is a file here

    // script(1) gives rsmhost a terminal.
    auto onTerminal = [&](const std::string& args) {
        std::string command = "cd '" + dir_.string() + "' && PAGER='cat > paged.txt' script -qec \"'" + RSMHOST_BINARY +
                              "' " + args + "\" /dev/null > terminal.txt 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << args;
    };
    onTerminal("show");
    EXPECT_NE(readFile(dir_ / "paged.txt").find("Libraries"), std::string::npos);
    fs::remove(dir_ / "paged.txt");
    for (const char* unpaged : {"show --no-pager", "show --json", "config"}) {
        onTerminal(unpaged);
        EXPECT_FALSE(fs::exists(dir_ / "paged.txt")) << unpaged;
    }
}

} // namespace

namespace {

class Requests : public Rsmhost {
  protected:
    void SetUp() override
    {
        Rsmhost::SetUp();
        for (std::vector<std::string> args :
             {std::vector<std::string>{"build-pool", "LIB1", "LTO"}, {"allocate"}, {"label", "VOL001"}})
            ASSERT_EQ(run(args).status, 0) << args[0];
    }
    static std::uint64_t now() { return static_cast<std::uint64_t>(std::time(nullptr)); }
};

// A request keeps the time it was submitted, in the world file too, and
// requests shows its age.
TEST_F(Requests, KeepTheirTimeAndShowTheirAge)
{
    const std::uint64_t before = now();
    ASSERT_EQ(run({"eject", "VOL001"}).status, 0);
    Json listed = runJson({"requests"})["result"]["requests"][0];
    EXPECT_GE(listed["submitted"].get<std::uint64_t>(), before);
    EXPECT_LE(listed["submitted"].get<std::uint64_t>(), now());

    // Two hours and a minute ago, as a world file says.
    Json file = exported();
    ASSERT_EQ(file["world"]["operatorRequests"].size(), 1u);
    file["world"]["operatorRequests"][0]["submitted"] = (now() - 7290) * 1000; // milliseconds
    writeFile(dir_ / "old.json", file.dump());
    ASSERT_EQ(run({"init-world", "--force", "--from", "old.json"}).status, 0);
    Ran text = run({"requests"});
    EXPECT_NE(text.out.find(" 2h1m "), std::string::npos) << text.out;
    EXPECT_GE(runJson({"requests"})["result"]["requests"][0]["ageSeconds"].get<std::uint64_t>(), 7290u);

    // A world written before requests had a time shows none.
    file["world"]["operatorRequests"][0].erase("submitted");
    writeFile(dir_ / "older.json", file.dump());
    ASSERT_EQ(run({"init-world", "--force", "--from", "older.json"}).status, 0);
    EXPECT_TRUE(runJson({"requests"})["result"]["requests"][0]["ageSeconds"].is_null());
}

// requests --watch lists them again when one comes, until it is stopped.
TEST_F(Requests, WatchShowsANewRequest)
{
    std::string command = "cd '" + dir_.string() + "' && timeout 4 '" + RSMHOST_BINARY +
                          "' requests --watch --interval 100 > watched.txt 2>&1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_EQ(run({"eject", "VOL001"}).status, 0);
    std::string watched;
    for (int i = 0; i < 30 && watched.find("Please remove volume VOL001") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        watched = readFile(dir_ / "watched.txt");
    }
    EXPECT_NE(watched.find("Please remove volume VOL001"), std::string::npos) << watched;
    size_t lists = 0;
    for (size_t at = 0; (at = watched.find("Operator requests", at)) != std::string::npos; ++at)
        ++lists;
    EXPECT_EQ(lists, 2u) << watched; // the empty list, then the one with the request: no repeats
    EXPECT_EQ(run({"requests", "--watch", "--json"}).status, 2);
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the watcher's timeout, before the directory goes
}

} // namespace

namespace {

using Progressing = Rsmhost;

// Work that runs long says on a terminal what it does, and only there
// ($RSMHOST_PROGRESS_DELAY_MS=0 stands for work longer than the second).
TEST_F(Progressing, OnATerminalOnly)
{
    Ran plain = run({"init-world", "--cartridges", "2000"}, {"RSMHOST_PROGRESS_DELAY_MS=0"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("init-world: making"), std::string::npos) << plain.err;

    auto onTerminal = [&](const std::string& args) {
        std::string command = "cd '" + dir_.string() + "' && RSMHOST_PROGRESS_DELAY_MS=0 script -qec \"'" +
                              RSMHOST_BINARY + "' " + args + "\" /dev/null > terminal.txt 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << args;
        return readFile(dir_ / "terminal.txt");
    };
    EXPECT_NE(onTerminal("init-world --force --cartridges 20000").find("init-world: making"), std::string::npos);
    EXPECT_NE(onTerminal("export w.json").find("export: writing the world"), std::string::npos);
    EXPECT_EQ(onTerminal("export w.json -q").find("export: writing"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir_ / "w.json"));
}

} // namespace

// The operator's console through rsmhost's binary: the requests and their
// answers, cartridges taken out and put in, rehearsed faults, the map; and
// the command line's promises: one JSON document whatever happens, exit
// statuses with one meaning each.
#include "rsmhost_fixture.h"

#include <chrono>
#include <thread>

namespace {

using namespace rsmhost_test;

class Console : public Rsmhost {
  protected:
    // LIB1's pool with VOL001 allocated and labelled on VRX001 in slot 1.
    void labelledVolume()
    {
        ASSERT_EQ(run({"build-pool", "LIB1", "LTO"}).status, 0);
        ASSERT_EQ(run({"allocate"}).status, 0);
        ASSERT_EQ(run({"label", "VOL001"}).status, 0);
    }

    static const Json* cartridge(const Json& world, const std::string& barCode)
    {
        for (const auto& c : world["cartridges"])
            if (c["barCode"] == barCode) return &c;
        return nullptr;
    }
    static const Json* slot(const Json& world, unsigned number)
    {
        for (const auto& s : world["slots"])
            if (s["number"] == number) return &s;
        return nullptr;
    }
};

// Eject submits a request, requests shows it, satisfy completes it, remove
// takes the cartridge out, and the world no longer has it in a slot.
TEST_F(Console, ARequestsWholeLife)
{
    labelledVolume();
    ASSERT_EQ(run({"eject", "VOL001"}).status, 0);

    Json open = runJson({"requests"});
    ASSERT_EQ(open["result"]["requests"].size(), 1u);
    const Json request = open["result"]["requests"][0];
    EXPECT_EQ(request["stateName"], "submitted");
    EXPECT_EQ(request["text"], "Please remove volume VOL001 from slot 1 of library LIB1");
    Ran listed = run({"requests"});
    EXPECT_NE(listed.out.find("submitted"), std::string::npos);
    EXPECT_NE(listed.out.find("Please remove volume VOL001"), std::string::npos);

    Json satisfied = runJson({"satisfy", request["id"]});
    EXPECT_EQ(satisfied["result"]["request"]["stateName"], "completed");
    EXPECT_TRUE(runJson({"requests"})["result"]["requests"].empty()); // no longer open
    Json all = runJson({"requests", "--all"});
    ASSERT_EQ(all["result"]["requests"].size(), 1u);
    EXPECT_EQ(all["result"]["requests"][0]["stateName"], "completed");
    EXPECT_EQ(runJson({"satisfy", "1"}, 3)["error"].get<std::string>().find("completed already") != std::string::npos,
              true);

    std::string cartridgeId = cartridge(world(), "VRX001")->at("id");
    Json removed = runJson({"remove", "VRX001"});
    EXPECT_EQ(removed["result"]["was"], "LIB1, slot 1");
    EXPECT_EQ(removed["result"]["pool"], "Pools\\Main\\LIB1");
    Json w = world();
    EXPECT_TRUE(cartridge(w, "VRX001")->at("library").is_null());
    EXPECT_TRUE(cartridge(w, "VRX001")->at("homeSlot").is_null());
    EXPECT_TRUE(slot(w, 1)->at("occupant").is_null());
    for (const auto& s : w["slots"])
        EXPECT_NE(s["occupant"], cartridgeId);
    Json map = runJson({"show", "--map"})["result"]["map"];
    EXPECT_TRUE(map["libraries"][0]["slots"][0]["holds"].is_null());
    EXPECT_EQ(map["offline"], Json::array({"VRX001"}));
    Ran shown = run({"show"});
    EXPECT_NE(shown.out.find("offline"), std::string::npos);

    // The volume is still the application's, and comes back to its pool.
    Json back = runJson({"inject", "VRX001", "--slot", "13"});
    EXPECT_FALSE(back["result"]["new"]);
    EXPECT_EQ(back["result"]["where"], "LIB1, slot 13");
    EXPECT_EQ(back["result"]["pool"], "Pools\\Main\\LIB1");
    EXPECT_EQ(runJson({"pdata", "VOL001"})["result"]["barCode"], "VRX001");
}

TEST_F(Console, ARefusedRequestStaysRefused)
{
    labelledVolume();
    ASSERT_EQ(run({"eject", "VOL001"}).status, 0);
    Json refused = runJson({"refuse", "1"});
    EXPECT_EQ(refused["result"]["request"]["stateName"], "refused");
    EXPECT_EQ(runJson({"requests", "--all"})["result"]["requests"][0]["stateName"], "refused");
    EXPECT_EQ(run({"satisfy", "1"}).status, 3);
    EXPECT_EQ(run({"refuse", "2"}).status, 5);
    EXPECT_EQ(run({"refuse", "{00000001-0000-0000-0000-000000000000}"}).status, 5);
}

TEST_F(Console, CartridgesInAndOut)
{
    labelledVolume();
    ASSERT_EQ(run({"mount", "VOL001"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says; // in the error
    };
    const Case cases[] = {
        {{"remove", "VRX001"}, 3, "in a drive"},
        {{"remove", "NOPE01"}, 5, "NOPE01"},
        {{"inject", "VRX002"}, 3, "in a library already"},
        {{"inject", "NEW001", "--slot", "2"}, 3, "holds a cartridge already"},
        {{"inject", "NEW001", "--slot", "99"}, 5, "no slot 99"}, // names nothing
        {{"inject", "NEW001", "--library", "LIB9"}, 5, "LIB9"},
    };
    for (const auto& c : cases) {
        Json doc = runJson(c.args, c.status);
        EXPECT_NE(doc["error"].get<std::string>().find(c.says), std::string::npos) << c.args[0] << doc.dump();
    }
    // A bar code never seen is new blank media in the lowest free slot.
    Json fresh = runJson({"inject", "NEW001"});
    EXPECT_TRUE(fresh["result"]["new"]);
    EXPECT_EQ(fresh["result"]["where"], "LIB1, slot 13");
    EXPECT_EQ(fresh["result"]["pool"], "Free\\LTO");
    Ran map = run({"show", "--map"});
    EXPECT_NE(map.out.find("[VRX001 [VOL001]]"), std::string::npos) << map.out; // Drive 0
    EXPECT_NE(map.out.find("(VRX001 in Drive 0)"), std::string::npos);          // its slot
    EXPECT_NE(map.out.find("[NEW001"), std::string::npos);
}

// Faults are kept by the world's service, so that the next process meets them.
TEST_F(Console, RehearsedFaultsMeetTheNextProcesses)
{
    ASSERT_EQ(run({"build-pool", "LIB1", "LTO"}).status, 0);
    Json set = runJson({"fail", "AllocateNtmsMedia", "--result", "4312", "--count", "2"});
    EXPECT_EQ(set["result"]["resultName"], "object not found");
    for (int expected : {1, 1, 0}) {
        Json doc = runJson({"allocate"}, expected);
        if (expected) {
            EXPECT_EQ(doc["calls"][2]["status"]["rcName"], "object not found") << doc.dump();
        }
    }
    ASSERT_EQ(run({"fail", "allocatentmsmedia", "--nth", "0"}).status, 0);
    EXPECT_EQ(run({"allocate"}).status, 1);
    EXPECT_EQ(run({"allocate"}).status, 1);
    ASSERT_EQ(run({"fail", "--clear"}).status, 0);
    EXPECT_EQ(run({"allocate"}).status, 0);

    // A service with a fault pending does not end for idleness: the fault
    // waits for its call.
    std::string error;
    ASSERT_TRUE(rsmsim::stopWorldService(worldPath().string(), error)) << error;
    ASSERT_EQ(run({"fail", "AllocateNtmsMedia"}, {"RSMSIM_IDLE_SECONDS=1"}).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    EXPECT_EQ(run({"allocate"}).status, 1);

    Ran misspelt = run({"fail", "AllocateNtmsMedai"});
    EXPECT_EQ(misspelt.status, 2);
    EXPECT_NE(misspelt.err.find("did you mean AllocateNtmsMedia?"), std::string::npos) << misspelt.err;
    EXPECT_EQ(run({"fail"}).status, 2);
    EXPECT_EQ(run({"fail", "MountNtmsMedia", "--clear"}).status, 2);
}

// The pauses between the library's session retries are reported, though
// the stand-in returns from them at once.
TEST_F(Console, CallsSayHowLongTheLibraryWouldHaveWaited)
{
    ASSERT_EQ(run({"build-pool", "LIB1", "LTO"}).status, 0);
    ASSERT_EQ(run({"fail", "OpenNtmsSession", "--result", "21", "--count", "2"}).status, 0);
    Json doc = runJson({"open"});
    int waited = -1;
    for (const auto& call : doc["calls"])
        if (call["entry"] == "rsmLibInitialize") waited = call["waitedMs"];
    EXPECT_EQ(waited, 2000) << doc.dump();
    ASSERT_EQ(run({"fail", "OpenNtmsSession", "--result", "21"}).status, 0);
    Ran text = run({"open"});
    EXPECT_NE(text.out.find("waited 1000 ms"), std::string::npos) << text.out;
}

// Whatever a command does, --json prints one document, and a failure says why.
TEST_F(Console, JsonIsOneDocumentForEveryCommand)
{
    writeFile(dir_ / "junk.db", "no database\n");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"show"}, 0},
        {{"show", "--map"}, 0},
        {{"requests"}, 0},
        {{"export"}, 0},
        {{"config"}, 0},
        {{"help"}, 0},
        {{"help", "mount"}, 0},
        {{"--version"}, 0},
        {{"fail", "--clear"}, 0},
        {{"build-pool", "LIB1", "LTO"}, 0},
        {{"allocate"}, 0},
        {{"inject", "NEW001"}, 0},
        {{"eject", "VRX001"}, 1},
        {{"satisfy", "7"}, 5},
        {{"remove", "NOPE"}, 5},
        {{"mount", "NOPE"}, 5},
        {{"frob"}, 2},
        {{"show", "--frob"}, 2},
        {{"help", "frob"}, 2},
        {{"show", "--world", "junk.db"}, 3},
        {{"init-world"}, 3},
        {{"export", "no/such/dir.json"}, 4},
        {{"completion"}, 0},
        {{"trace", "missing.txt"}, 5},
        {{"trace", "missing.txt", "--since", "yesterday"}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        Ran ran = run(args);
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(ran.status, c.status) << what << "\n" << ran.err;
        Json doc = Json::parse(ran.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << what << " printed no single document:\n" << ran.out;
        EXPECT_EQ(doc["exitStatus"], c.status) << what;
        EXPECT_EQ(doc.contains("error"), c.status != 0) << what << "\n" << ran.out;
        if (c.status != 0) {
            EXPECT_TRUE(doc["error"].is_string()) << what;
        }
    }
}

TEST_F(Console, EachExitStatusHasOneMeaning)
{
    writeFile(dir_ / "junk.db", "no database\n");
    ASSERT_EQ(run({"show"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
    };
    const Case cases[] = {
        {{"show"}, {}, 0},
        {{"allocate"}, {}, 1},                                                         // the library answered 147
        {{"allocate", "--tlim", "soon"}, {}, 2},                                       // bad arguments
        {{"pdata", "{00000000-0000-0000-0000-000000000000}"}, {}, 2},                  // the null id names nothing
        {{"show", "--world", "junk.db"}, {}, 3},                                       // the world refused
        {{"show", "--world", "no/such/dir/w.db"}, {}, 4},                              // the world cannot be written
        {{"pdata", "NOPE"}, {}, 5},                                                    // a name not found
        {{"show", "--world", "other.db"}, {"RSMSIM_SERVICE=/nonexistent/rsmsimd"}, 6}, // no service
    };
    for (const auto& c : cases) {
        Ran ran = run(c.args, c.env);
        EXPECT_EQ(ran.status, c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << "\n" << ran.err;
    }
    EXPECT_EQ(readFile(dir_ / "junk.db"), "no database\n");
}

TEST_F(Console, WhatANewOperatorMeets)
{
    // A world named for the first time is made, and stderr says so.
    Ran first = run({"show", "--world", "mine.db"});
    EXPECT_NE(first.err.find("created a new world at mine.db"), std::string::npos) << first.err;
    EXPECT_EQ(run({"show", "--world", "mine.db"}).err.find("created"), std::string::npos);

    // A world reached through a symbolic link keeps the link.
    fs::create_symlink("mine.db", dir_ / "link.db");
    ASSERT_EQ(run({"build-pool", "LIB1", "LTO", "--world", "link.db"}).status, 0);
    ASSERT_EQ(run({"init-world", "--force", "--world", "link.db"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.db"));
    EXPECT_EQ(fs::read_symlink(dir_ / "link.db"), "mine.db");
    std::string error;
    rsmsim::stopWorldService((dir_ / "mine.db").string(), error);

    // Raw results are named, and the world's state explains a failure.
    ASSERT_EQ(run({"build-pool", "LIB1", "LTO"}).status, 0);
    ASSERT_EQ(run({"allocate"}).status, 0);
    ASSERT_EQ(run({"label", "VOL001"}).status, 0);
    Json dismounted = runJson({"dismount", "VOL001"}, 1);
    EXPECT_EQ(dismounted["hint"], "VOL001 is not in a drive");
    Ran text = run({"dismount", "VOL001"});
    EXPECT_NE(text.out.find("rc 5023 (invalid state)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("hint: VOL001 is not in a drive"), std::string::npos);

    // -q prints the main call alone; --version; did you mean.
    Ran quiet = run({"pdata", "VOL001", "-q"});
    EXPECT_EQ(quiet.out.rfind("rsmGetPData", 0), 0u) << quiet.out;
    EXPECT_EQ(quiet.out.find("rsmTerminate"), std::string::npos);
    EXPECT_NE(quiet.out.find("VRX001"), std::string::npos);
    EXPECT_EQ(run({"--version"}).out.rfind("rsmhost ", 0), 0u);
    EXPECT_NE(run({"alocate"}).err.find("did you mean allocate?"), std::string::npos);
    EXPECT_NE(run({"show", "--jsno"}).err.find("did you mean --json?"), std::string::npos);
}

// Names with letters beyond ASCII take one column each.
TEST_F(Console, TablesCountDisplayColumns)
{
    ASSERT_EQ(run({"show"}).status, 0);
    ASSERT_EQ(run({"inject", "CAFÉ01"}).status, 0);
    Ran shown = run({"show"});
    std::istringstream lines(shown.out.substr(shown.out.find("Cartridges")));
    std::string line, header, cafe, plain;
    std::getline(lines, line);
    std::getline(lines, header);
    while (std::getline(lines, line)) {
        if (line.find("CAFÉ01") != std::string::npos) cafe = line;
        if (line.find("VRX001") != std::string::npos) plain = line;
    }
    ASSERT_FALSE(cafe.empty()) << shown.out;
    // The column after the bar code starts at the same place in both rows.
    auto column = [](const std::string& row, const std::string& barCode) {
        size_t next = row.find_first_not_of(' ', row.find(barCode) + barCode.size());
        size_t width = 0;
        for (size_t k = 0; k < next; ++k)
            width += (static_cast<unsigned char>(row[k]) & 0xC0) != 0x80;
        return width;
    };
    EXPECT_EQ(column(cafe, "CAFÉ01"), column(plain, "VRX001")) << cafe << "\n" << plain;
}

} // namespace

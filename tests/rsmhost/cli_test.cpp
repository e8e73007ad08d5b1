// rsmhost through its real binary: the commands that drive the library, the
// world database and the command line.
#include "rsmhost_fixture.h"

namespace {

using namespace rsmhost_test;

// No world exists before show runs, so the command has to make the default one itself. The counts
// pin its shape: 20 slots for 12 cartridges.
TEST_F(Rsmhost, FirstCommandWritesTheDefaultWorld)
{
    Ran shown = run({"show"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("VRX012"), std::string::npos);
    Json w = world();
    EXPECT_EQ(w["libraries"].size(), 1u);
    EXPECT_EQ(w["drives"].size(), 4u);
    EXPECT_EQ(w["slots"].size(), 20u);
    EXPECT_EQ(w["mediaTypes"][0]["name"], "LTO");
    // This has to stop the test on a mismatch, because the loop below would pass over an empty
    // list without checking anything.
    ASSERT_EQ(w["cartridges"].size(), 12u);
    for (const auto& cartridge : w["cartridges"])
        EXPECT_FALSE(cartridge["barCode"].get<std::string>().empty());

    // init-world replaces a world only when told to, its running service too.
    ASSERT_EQ(run({"config", "--instance", "Other"}).status, 0);
    ASSERT_EQ(run({"build-pool", "LIB1", "LTO"}).status, 0);
    Json changed = exported();
    EXPECT_EQ(run({"init-world"}).status, 3);
    EXPECT_EQ(exported(), changed);
    ASSERT_EQ(run({"init-world", "--force"}).status, 0);
    Json fresh = exported();
    EXPECT_EQ(fresh["config"]["instance"], "Main");
    EXPECT_EQ(fresh["world"]["pools"].size(), 4u); // the system pools and Free\LTO only
}

// Every command that calls the library once, each in a process of its own,
// along one volume's way; the state lives in the world file in between.
TEST_F(Rsmhost, EachCommandAlongTheWay)
{
    // status is the exit status of the process, code the result of the library call named by entry
    // in the JSON document. They differ on failure: library codes 147 and 187 both end in exit
    // status 1.
    struct Step {
        std::vector<std::string> args;
        int status;
        const char* entry;
        int code;
    };
    // The order matters, as each step works on the state left by those before it. mount and
    // delete-id name no volume and act on the one allocated last. delete-id releases VOL001, which
    // is why the later delete of it answers 187. VOL002 has to be released before destroy-pool,
    // which fails while the pool holds a cartridge.
    const Step steps[] = {
        {{"allocate"}, 1, "rsmLibInitialize", 147}, // no library pool yet
        {{"build-pool", "LIB1", "LTO"}, 0, "rsmBuildMediaPool", 0},
        {{"open"}, 0, "rsmLibInitialize", 0},
        {{"sweep"}, 0, "rsmDismountAllDrives", 0},
        {{"allocate"}, 0, "rsmAllocateFromScratch", 0},
        {{"label", "VOL001"}, 0, "rsmUpdateRsmDB", 0},
        {{"mount"}, 0, "rsmMountMedia", 0},
        {{"query", "vol001"}, 0, "rsmQueryMedia", 0},
        {{"pdata", "VOL001"}, 0, "rsmGetPData", 0},
        {{"dismount", "VOL001"}, 0, "rsmDismount", 0},
        {{"eject", "VOL001"}, 0, "rsmEjectMedia", 0},
        {{"get", "VOL001"}, 0, "rsmGetSpecificVolser", 0},
        {{"delete-id"}, 0, "rsmDeleteById", 0},
        {{"delete", "VOL001"}, 1, "rsmDelete", 187}, // released already
        {{"allocate"}, 0, "rsmAllocateFromScratch", 0},
        {{"label", "VOL002"}, 0, "rsmUpdateRsmDB", 0},
        {{"delete", "VOL002"}, 0, "rsmDelete", 0},
        {{"destroy-pool", "LIB1"}, 0, "rsmDestroyMediaPool", 0},
    };
    // These documents are kept for the checks after the loop, since later steps release the volume
    // and the world no longer shows these states.
    Json mounted, queried, data, ejected;
    for (const auto& step : steps) {
        Json doc = runJson(step.args, step.status);
        EXPECT_EQ(codeOf(doc, step.entry), step.code) << step.args[0];
        EXPECT_EQ(doc["exitStatus"], step.status);
        if (step.args[0] == "mount") mounted = doc;
        if (step.args[0] == "query") queried = doc;
        if (step.args[0] == "pdata") data = doc;
        if (step.args[0] == "eject") ejected = doc;
    }
    // Unescaped, the literal reads \\.\Tape0, the Windows device name of Drive 0, where mount puts
    // the volume when no drive is asked for.
    EXPECT_EQ(mounted["result"]["driveName"], "\\\\.\\Tape0");
    EXPECT_EQ(queried["result"]["isOnline"], 1);
    EXPECT_EQ(data["result"]["barCode"], "VRX001");
    EXPECT_EQ(data["result"]["sequenceNumber"], "0001");
    EXPECT_EQ(ejected["result"]["operator request"], "Please remove volume VOL001 from slot 1 of library LIB1");

    // The request outlives its volume: by now VOL001 is released and its pool destroyed, yet a new
    // process still lists the text as eject wrote it.
    Ran requests = run({"requests"});
    EXPECT_EQ(requests.status, 0);
    EXPECT_NE(requests.out.find("Please remove volume VOL001 from slot 1 of library LIB1"), std::string::npos);
    Ran shown = run({"show"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out.find("Pools\\Main\\LIB1"), std::string::npos); // destroyed
    EXPECT_NE(shown.out.find("Pools\\Main\\Import\\LTO"), std::string::npos);
}

TEST_F(Rsmhost, AVolumeAllocatedInOneProcessMountsInTheNext)
{
    ASSERT_EQ(run({"build-pool", "LIB1", "LTO"}).status, 0);
    Json allocated = runJson({"allocate"});
    std::string pmid = allocated["result"]["PMID"];
    // mount names no volume, so it has to find the one the earlier process allocated. Drive 2 is
    // asked for because Drive 0 would be taken anyway, and the option would prove nothing.
    Json mounted = runJson({"mount", "--drive", "Drive 2"});
    EXPECT_EQ(mounted["result"]["driveName"], "\\\\.\\Tape2");
    Json w = world();
    // The drive's loaded member holds the same physical media id that allocate reported; in an
    // empty drive it is null.
    EXPECT_EQ(w["drives"][2]["loaded"], pmid);
    EXPECT_TRUE(w["drives"][0]["loaded"].is_null());

    // show, read record by record, sees the allocation (whose logical
    // media comes after its cartridge) and the drive that holds it.
    Ran shown = run({"show"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // The line break and two spaces tie the match to the start of a row, and rfind takes the last
    // such row, so a bar code mentioned inside another line is not picked up.
    size_t cartridgeRow = shown.out.rfind("\n  VRX001");
    ASSERT_NE(cartridgeRow, std::string::npos) << shown.out;
    // Cuts out the row without its line breaks. With the break before it at 40 and the next at 90,
    // it starts at 41 and takes 90 - 40 - 1 = 49 characters, up to 89.
    std::string cartridgeLine =
        shown.out.substr(cartridgeRow + 1, shown.out.find('\n', cartridgeRow + 1) - cartridgeRow - 1);
    EXPECT_NE(cartridgeLine.find("Drive 2"), std::string::npos) << cartridgeLine;
    EXPECT_NE(cartridgeLine.find("(allocated)"), std::string::npos) << cartridgeLine;
}

TEST_F(Rsmhost, VolumesAreNamedByLabelBarCodeOrId)
{
    ASSERT_EQ(run({"build-pool", "LIB1", "LTO"}).status, 0);
    Json allocated = runJson({"allocate"});
    ASSERT_EQ(run({"label", "VOL007"}).status, 0);
    // One cartridge under four names: its label in the other case, its bar code, its physical and
    // its logical media id. The elements are spelt out as std::string because a braced list in a
    // range-for needs a single element type.
    for (std::string designator :
         {std::string("vol007"), std::string("VRX001"), allocated["result"]["PMID"].get<std::string>(),
          allocated["result"]["LMID"].get<std::string>()}) {
        Json doc = runJson({"pdata", designator});
        EXPECT_EQ(doc["result"]["barCode"], "VRX001") << designator;
    }
    // Status 5 means that the name matches nothing; status 3, below, that the cartridge was found
    // but its state forbids the command.
    Ran unknown = run({"pdata", "NOPE"});
    EXPECT_EQ(unknown.status, 5);
    EXPECT_NE(unknown.err.find("NOPE"), std::string::npos);
    Ran unallocated = run({"mount", "VRX002"}); // a cartridge that is not allocated has no logical media
    EXPECT_EQ(unallocated.status, 3);
    EXPECT_NE(unallocated.err.find("not allocated"), std::string::npos);
}

// A JSON world that is wrong anywhere is refused whole, with the place
// named, and the world in the database stays as it was.
TEST_F(Rsmhost, WrongJsonWorldIsRefusedAndTheWorldLeftAsItWas)
{
    // With a pool added, the world is no longer the default one, so a refused import that left a
    // fresh world behind would fail the comparisons below.
    ASSERT_EQ(run({"build-pool", "LIB1", "LTO"}).status, 0);
    const Json before = exported();
    // The indented form matters: it puts a space after each colon, and the search for "number": 0
    // below relies on that.
    const std::string good = before.dump(2);
    // Each change is made on a fresh copy, so the faults do not pile up from case to case.
    auto with = [&](const std::function<void(Json&)>& change) {
        Json copy = before;
        change(copy);
        return copy.dump(2);
    };
    // Cutting the text at "drives" makes the first "number": 0 found in this part belong to
    // drives[0]. The 11 in the replacement is the length of that piece of text. It is edited as
    // text because 1e309 is beyond the range of a double, so a Json value could not carry it.
    std::string drives = good.substr(good.find("\"drives\""));
    // Each fault is paired with a piece of the message expected on stderr. The pool case uses the
    // id of a drive: well formed and present in the world, but of the wrong kind.
    const std::pair<std::string, std::string> cases[] = {
        {good.substr(0, good.size() / 3), "not JSON"},
        {"", "not JSON"},
        {good.substr(0, good.find("\"drives\"")) +
             drives.replace(drives.find("\"number\": 0"), 11, "\"number\": 1e309"),
         "world.drives[0].number: number overflow"},
        {with([](Json& d) { d["version"] = 9; }), "version: must be 1"},
        {with([](Json& d) { d["config"]["top"] = std::string(200, 'P'); }), "config: the top pool name"},
        {with([](Json& d) {
             d["lastVolume"] = {{"LMID", "x"}, {"PMID", "x"}, {"partId", "x"}};
         }),
         "lastVolume.LMID: must be an id"},
        {with([](Json& d) { d["world"]["cartridges"][0]["pool"] = d["world"]["drives"][0]["id"]; }),
         "world.cartridges[0].pool: no such pool"},
        {with([](Json& d) { d["world"]["slots"][0]["extra"] = 1; }), "world.slots[0].extra: unknown member"},
    };
    for (const auto& [text, message] : cases) {
        writeFile(dir_ / "in.json", text);
        // --force is given so that the refusal can come from the file alone; without it, the world
        // already there would be reason enough for status 3.
        Ran ran = run({"init-world", "--force", "--from", "in.json"});
        EXPECT_EQ(ran.status, 3) << message;
        EXPECT_NE(ran.err.find(message), std::string::npos) << ran.err;
        EXPECT_EQ(exported(), before) << message;
    }

    // What export wrote reads back as the same world.
    writeFile(dir_ / "in.json", good);
    // This is the counterpart of the cases above: a reader that refused whatever it was given
    // would pass them and fail here.
    ASSERT_EQ(run({"init-world", "--force", "--from", "in.json"}).status, 0);
    EXPECT_EQ(exported(), before);
}

// export's own text, of a world with objects of every kind, reads back as
// the same text.  A fault anywhere in it, however far in, refuses the whole
// file with its place named: no database is made of it, and one that is
// there stays as it was.
TEST_F(Rsmhost, ExportReadsBackAsItWasAndAFaultAnywhereInItMakesNoDatabase)
{
    // With 300 cartridges, a fault in the last one, index 299, lies far into the text, well after
    // the reader has accepted many others.
    ASSERT_EQ(run({"init-world", "--force", "--cartridges", "300"}).status, 0);
    for (std::vector<std::string> step : {std::vector<std::string>{"config", "--instance", "Other"},
                                          {"build-pool", "LIB1", "LTO"},
                                          {"allocate"},
                                          {"label", "VOL001"},
                                          {"eject", "VOL001"},
                                          {"allocate"},
                                          {"label", "VOL002"},
                                          {"mount"}})
        ASSERT_EQ(run(step).status, 0) << step[0];
    // The raw output is kept, not a parsed value, so that the comparisons below also cover member
    // order and spacing.
    const std::string text = run({"export"}).out;
    using Ordered = nlohmann::ordered_json; // as export writes it
    // An ordered document keeps the members as export wrote them, where the plain Json type would
    // sort them by name. A changed copy therefore differs from the export just where it was
    // changed.
    const Ordered doc = Ordered::parse(text);
    for (const char* kind :
         {"mediaTypes", "libraries", "drives", "slots", "cartridges", "logicalMedia", "pools", "operatorRequests"})
        ASSERT_FALSE(doc["world"][kind].empty()) << kind;
    writeFile(dir_ / "in.json", text);
    // No --force is needed here, as copy.db does not exist yet. It becomes the existing world that
    // the bad files must leave alone.
    ASSERT_EQ(run({"--world", "copy.db", "init-world", "--from", "in.json"}).status, 0);
    EXPECT_EQ(run({"--world", "copy.db", "export"}).out, text);

    auto changed = [&](const std::function<void(Ordered&)>& change) {
        Ordered copy = doc;
        change(copy["world"]);
        return copy.dump(2);
    };
    // The text with the last of these replaced, far into the file.
    auto replacedLast = [&](const std::string& from, const std::string& to) {
        // Text is edited directly for faults a document could not be dumped with, such as a broken
        // UTF-8 sequence. If the piece is missing, the check fails and the text is returned
        // unchanged, because replace at npos would throw.
        std::string copy = text;
        size_t at = copy.rfind(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? copy : copy.replace(at, from.size(), to);
    };
    // The piece to search for is built from the value in the export: a poolSeq of 312 would give
    // "poolSeq": 312.
    const std::string lastPoolSeq =
        "\"poolSeq\": " + std::to_string(doc["world"]["cartridges"][299]["poolSeq"].get<std::uint64_t>());
    // The byte C3 opens a two-byte UTF-8 sequence, and the plain character after it cannot
    // complete one, so the text is no longer valid JSON. The last case adds a second value after a
    // complete document.
    const std::pair<std::string, std::string> cases[] = {
        {text.substr(0, text.size() * 2 / 3), "not JSON: parse error at line"},
        {replacedLast(lastPoolSeq, "\"poolSeq\": 0"),
         "world.cartridges[299].poolSeq: must lie from 1 to below nextPoolSeq"},
        {replacedLast(lastPoolSeq, "\"poolSeq\": true"), "world.cartridges[299].poolSeq: must be a whole number"},
        {changed([](Ordered& w) { w["cartridges"][299]["id"] = w["cartridges"][17]["id"]; }),
         "world.cartridges[299].id: is also the id of cartridges[17]"},
        {changed([](Ordered& w) { w["cartridges"][299]["sides"][0]["colour"] = "red"; }),
         "world.cartridges[299].sides[0].colour: unknown member"},
        {replacedLast("\"barCode\": \"", "\"barCode\": \"\xC3"), "not JSON: parse error at line"},
        {changed([](Ordered& w) { w["cartridges"][299]["homeSlot"] = "{0000FFFF-5253-0010-8052-534D53494D01}"; }),
         "world.cartridges[299].homeSlot: no such slot {0000FFFF-5253-0010-8052-534D53494D01}"},
        {changed([](Ordered& w) { w.erase("operatorRequests"); }), "world: member \"operatorRequests\" is missing"},
        {text + "{}", "not JSON: parse error at line"},
    };
    for (const auto& [bad, message] : cases) {
        writeFile(dir_ / "bad.json", bad);
        // Each bad file is tried twice: here on a database that does not exist and must not
        // appear, then with --force on copy.db, whose export must stay the same to the byte.
        Ran ran = run({"--world", "bad.db", "init-world", "--from", "bad.json"});
        EXPECT_EQ(ran.status, 3) << message;
        EXPECT_NE(ran.err.find(message), std::string::npos) << ran.err;
        EXPECT_FALSE(fs::exists(dir_ / "bad.db")) << message;
        EXPECT_EQ(run({"--world", "copy.db", "init-world", "--force", "--from", "bad.json"}).status, 3) << message;
        EXPECT_EQ(run({"--world", "copy.db", "export"}).out, text) << message;
    }
}

TEST_F(Rsmhost, FileThatIsNoWorldDatabaseIsRefusedAndLeftAsItWas)
{
    const std::string junk = "not a database, just words\n";
    writeFile(worldPath(), junk);
    Ran ran = run({"allocate"});
    EXPECT_EQ(ran.status, 3);
    EXPECT_NE(ran.err.find("rsmworld.db"), std::string::npos) << ran.err;
    EXPECT_EQ(readFile(worldPath()), junk);
}

// A world of a chosen size, for tests and benchmarks.
TEST_F(Rsmhost, InitWorldMakesAWorldOfTheSizeAsked)
{
    // More cartridges than slots are asked for, so 500 of them have no slot to call home.
    ASSERT_EQ(run({"init-world", "--cartridges", "1500", "--slots", "1000", "--drives", "6"}).status, 0);
    Json w = world();
    EXPECT_EQ(w["cartridges"].size(), 1500u);
    EXPECT_EQ(w["slots"].size(), 1000u);
    EXPECT_EQ(w["drives"].size(), 6u);
    // The number in the bar code counts from 1 and is padded to fit the size of the world: VRX0001
    // here, VRX001 in the default world of 12.
    EXPECT_EQ(w["cartridges"][0]["barCode"], "VRX0001");
    EXPECT_EQ(w["cartridges"][1499]["barCode"], "VRX1500");
    EXPECT_TRUE(w["cartridges"][1499]["homeSlot"].is_null()); // beyond the slots
    ASSERT_EQ(run({"build-pool", "LIB1", "LTO"}).status, 0);
    Json allocated = runJson({"allocate"});
    EXPECT_EQ(allocated["result"]["volume"], "unlabelled side on cartridge VRX0001");
}

TEST_F(Rsmhost, BadArgumentsGiveUsageAndTouchNothing)
{
    // These cover no command, an unknown one, too few and too many operands, an option given to
    // mount that it refuses, values that are no valid number, overlong names and an option without
    // its value. SEVENCH has seven characters, one more than the labels accepted elsewhere.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frob"},
        {"build-pool", "LIB1"},
        {"delete"},
        {"mount", "a", "b"},
        {"mount", "--tlim", "5"},
        {"allocate", "--tlim", "soon"},
        {"allocate", "--tlim", "-1"},
        {"label", "SEVENCH"},
        {"get", std::string(300, 'V')},
        {"show", "--world"},
        {"--top", std::string(129, 'T'), "allocate"},
    };
    for (const auto& args : cases) {
        Ran ran = run(args);
        EXPECT_EQ(ran.status, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_NE(ran.err.find("rsmhost"), std::string::npos);
        // Arguments have to be checked before the world is opened, since opening would create it.
        // The cases share one directory, so a world written by one of them also fails those after
        // it.
        EXPECT_FALSE(fs::exists(worldPath())) << (args.empty() ? "(none)" : args[0]);
    }
}

TEST_F(Rsmhost, EveryCommandHasHelp)
{
    Ran overall = run({"--help"});
    ASSERT_EQ(overall.status, 0);
    // The command names are read from the help itself, so a command listed there without help of
    // its own is caught. The first getline drops the heading, and a blank line ends the list.
    std::istringstream lines(overall.out.substr(overall.out.find("Commands:")));
    std::vector<std::string> names;
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty())
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
    // A lower bound leaves room for new commands, yet fails if the list was cut short or misread.
    EXPECT_GE(names.size(), 19u);
    for (const auto& name : names) {
        Ran help = run({name, "--help"});
        EXPECT_EQ(help.status, 0) << name;
        // rfind with position 0 can match at the very start only, which makes this a test for a
        // prefix.
        EXPECT_EQ(help.out.rfind("usage: rsmhost [OPTIONS] " + name, 0), 0u) << help.out;
    }
    EXPECT_FALSE(fs::exists(worldPath()));
}

TEST_F(Rsmhost, DemoRunsTheWholeWay)
{
    Ran demo = run({"demo"});
    EXPECT_EQ(demo.status, 0) << demo.out << demo.err;
    // The closing sentence shows that the demo reached its end; the search for UNEXPECTED then
    // makes sure that no single call was marked on the way.
    EXPECT_NE(demo.out.find("every call answered what the way expects"), std::string::npos);
    EXPECT_EQ(demo.out.find("UNEXPECTED"), std::string::npos);
    EXPECT_NE(demo.out.find("Please remove volume VOL001 from slot"), std::string::npos);
    EXPECT_NE(demo.out.find("Deleting the media pool"), std::string::npos); // the trace's lines
    EXPECT_FALSE(fs::exists(worldPath()));                                  // its world is a temporary one
}

} // namespace

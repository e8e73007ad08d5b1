// The stand-in's world as JSON text: a world read back from its text is
// the same world, down to every object's information, every listing and
// the next id; a text that is wrong anywhere is refused whole.
#include <gtest/gtest.h>

#include <rsmsim/control.h>

#include <nlohmann/json.hpp>
#include <record_form.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// In the order of the text, as the world's writer has it.
using Json = nlohmann::ordered_json;

// Each byte becomes two digits, high half first, so 0xE9 gives "e9". Reading through unsigned char
// keeps bytes above 0x7F from turning negative, which would index outside the digit table.
std::string hex(const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        unsigned byte = static_cast<const unsigned char*>(data)[i];
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Expects the complete braced form, {8-4-4-4-12} hex digits. The width in each conversion splits
// the last two groups into the eight single bytes of Data4.
NTMS_GUID idFromText(const std::string& text)
{
    NTMS_GUID id{};
    // The scan goes into plain unsigned variables because %x stores a whole unsigned int. Pointed
    // at the WORD and BYTE members directly, it would write over their neighbours.
    unsigned d4[8];
    unsigned d1, d2, d3;
    std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &d4[0], &d4[1], &d4[2], &d4[3],
                &d4[4], &d4[5], &d4[6], &d4[7]);
    id.Data1 = d1;
    id.Data2 = static_cast<WORD>(d2);
    id.Data3 = static_cast<WORD>(d3);
    for (int i = 0; i < 8; ++i)
        id.Data4[i] = static_cast<BYTE>(d4[i]);
    return id;
}

// Every id that the world's text names as an object's own.
void collectIds(const Json& value, std::vector<std::string>& ids)
{
    // An object's own id is taken before its members are searched, so a cartridge's id comes ahead
    // of those of its sides. Members that refer to other objects, such as "parent" or
    // "savedPartition", have other keys and are passed over. Because Json keeps the order of the
    // text, the ids come out in that order too.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "id" && it->is_string()) ids.push_back(it->get<std::string>());
            collectIds(*it, ids);
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            collectIds(element, ids);
    }
}

// The result code leads the text, so a listing that fails is compared as well: an empty listing
// gives "0:", a failed one just its code and the colon. A null container asks for the listing that
// belongs to no one object.
std::string listing(HANDLE session, const NTMS_GUID* container, DWORD type)
{
    NTMS_GUID list[200];
    // The count goes in as the room in the list and comes back as the number of ids written, which
    // is what the loop below runs to.
    DWORD count = 200;
    DWORD result = EnumerateNtmsObject(session, const_cast<NTMS_GUID*>(container), list, &count, type, 0);
    std::string text = std::to_string(result) + ":";
    for (DWORD i = 0; result == 0 && i < count; ++i)
        text += rsmsim::idText(list[i]);
    return text;
}

// What a client of the stand-in can see of its world: the information of
// every object and the listings of every container, in order.
std::string fingerprint()
{
    // The ids come from the world's current text, so a world read back must yield the same ids in
    // the same order before their details are even compared.
    std::vector<std::string> ids;
    collectIds(Json::parse(rsmsim::saveWorld()), ids);
    HANDLE session = OpenNtmsSessionA(nullptr, "fingerprint", 0);
    std::string text;
    for (const auto& idText : ids) {
        NTMS_GUID id = idFromText(idText);
        NTMS_OBJECTINFORMATIONA info;
        // The whole structure is turned into hex, padding and unused union bytes included. Without
        // the clearing, leftovers on the stack could make two equal worlds look different.
        std::memset(&info, 0, sizeof info);
        text += idText + (rsmsim::peek(id, info) ? hex(&info, sizeof info) : "absent") + "\n";
        // Every type is asked of every id, whether or not such an object can contain it. The
        // answer to a combination that makes no sense is part of the fingerprint too, through the
        // result code.
        for (DWORD type :
             {NTMS_DRIVE, NTMS_STORAGESLOT, NTMS_PHYSICAL_MEDIA, NTMS_MEDIA_TYPE, NTMS_MEDIA_POOL, NTMS_PARTITION})
            text += listing(session, &id, type) + "\n";
    }
    for (DWORD type : {NTMS_LIBRARY, NTMS_DRIVE, NTMS_MEDIA_POOL, NTMS_MEDIA_TYPE})
        text += listing(session, nullptr, type) + "\n";
    // The text and the wide flag are added from the request list, so a request that came back with
    // its characters altered or its kind swapped changes the fingerprint.
    for (const auto& request : rsmsim::operatorRequests())
        text += rsmsim::idText(request.id) + std::to_string(request.type) + request.text +
                (request.wide ? "wide" : "ansi") + "\n";
    CloseNtmsSession(session);
    return text;
}

// A world with a little of everything: two libraries, a two-sided media
// type, a mounted and a loaded drive, media moved between pools out of id
// order, label information, both kinds of operator request, an offline
// cartridge, texts with bytes above 0x7F and a NUL.
void buildRichWorld()
{
    // The tests below rely on positions in this world, such as pools[4], slots[3] or the three
    // media in LIB1. Adding, removing or reordering objects here can shift what those tests edit
    // or count. The function returns void because the ASSERT macros leave it with a plain return.
    rsmsim::reset();
    rsmsim::DefaultWorld made = rsmsim::buildDefaultWorld();
    NTMS_GUID dvd = rsmsim::addMediaType("DVD", 2);
    rsmsim::LibrarySpec jukebox;
    jukebox.name = "Jukebox \xE9t\xE9";
    jukebox.libraryType = NTMS_LIBRARYTYPE_STANDALONE;
    jukebox.operationalState = 1;
    jukebox.mediaTypes = {dvd};
    NTMS_GUID juke = rsmsim::addLibrary(jukebox);
    rsmsim::addDrive(juke, "\\\\.\\Changer0");
    NTMS_GUID slot = rsmsim::addSlot(juke, 7);
    rsmsim::addPool("Pools");
    rsmsim::addPool("Pools\\Main");
    // Pools are added parent first, each path extending one that is already there. The id is kept
    // because media are moved to this pool, and one allocated from it, further down.
    NTMS_GUID libraryPool = rsmsim::addPool("Pools\\Main\\LIB1", NTMS_POOLTYPE_APPLICATION, &made.mediaType);
    rsmsim::addPool("Pools\\Main\\Import");
    rsmsim::addPool("Pools\\Main\\Import\\DVD", NTMS_POOLTYPE_APPLICATION, &dvd);

    rsmsim::CartridgeSpec disc;
    disc.library = juke;
    disc.mediaType = dvd;
    disc.homeSlot = slot;
    disc.pool = *rsmsim::findPool("Pools\\Main\\Import\\DVD");
    disc.barCodeState = NTMS_BARCODESTATE_UNREADABLE;
    // The length 3 is given because the text holds a NUL: built from the literal alone, the string
    // would end after "A" and the bytes 0x00 and 0xFF would be lost. The two entries match the two
    // sides the DVD type was made with.
    disc.sides = {rsmsim::SideSpec{std::string("A\0\xFF", 3), "VRX Standard Label", "side \xC4"},
                  rsmsim::SideSpec{"", "Other Label"}};
    disc.allocated = true;
    rsmsim::Cartridge discMade = rsmsim::addCartridge(disc);
    rsmsim::CartridgeSpec offline;
    offline.mediaType = made.mediaType;
    offline.barCode = "OFF001";
    rsmsim::addCartridge(offline);

    HANDLE session = OpenNtmsSessionA(nullptr, "builder", 0);
    // The order 5, 2, 9 is deliberately not ascending, so a reader that rebuilt the pool by id or
    // by record position instead of by the saved place would list the media differently.
    for (int i : {5, 2, 9})
        MoveToNtmsMediaPool(session, &made.cartridges[i].physical, &libraryPool);
    NTMS_GUID logical{};
    ASSERT_EQ(AllocateNtmsMedia(session, &libraryPool, nullptr, &logical, 1, 0, nullptr), 0u);
    // The label is a fixed block of 80 bytes, not a C string: 10 bytes of text followed by 70
    // spaces, without a terminator. Its length is therefore passed as sizeof label.
    char label[80];
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, "VOL1VOL042", 10);
    ASSERT_EQ(UpdateNtmsOmidInfo(session, &logical, 1, sizeof label, label), 0u);
    NTMS_GUID drive = made.drives[1];
    ASSERT_EQ(MountNtmsMedia(session, &logical, &drive, 1, 0, 0, 0, nullptr), 0u);
    rsmsim::loadDrive(made.drives[3], made.cartridges[0].sides[0], NTMS_DRIVESTATE_LOADED);
    NTMS_GUID none{};
    NTMS_GUID request{};
    SubmitNtmsOperatorRequestA(session, NTMS_OPREQ_MESSAGE, "take \xE9 out", &none, &none, &request);
    // The text is spelled out unit by unit because an L"" literal has the width of wchar_t, which
    // need not be that of WCHAR on every platform.
    const WCHAR more[] = {'m', 'o', 'r', 'e', 0};
    SubmitNtmsOperatorRequestW(session, NTMS_OPREQ_NEWMEDIA, more, &libraryPool, nullptr, &request);
    CloseNtmsSession(session);
}

class WorldJson : public ::testing::Test {
  protected:
    // Each test starts from a newly built world. If an ASSERT in the builder fails, the failure is
    // fatal within SetUp and gtest does not run the test's body.
    void SetUp() override { buildRichWorld(); }
};

TEST_F(WorldJson, ReadBackIsTheSameWorldWithTheSameNextId)
{
    std::string text = rsmsim::saveWorld();
    std::string seen = fingerprint();
    // This comes after the text and the fingerprint are taken, so neither holds the new type.
    // Adding the same type after the load must then give the same id, which shows that the id
    // counter itself was restored.
    NTMS_GUID nextBefore = rsmsim::addMediaType("NEXT");

    rsmsim::reset();
    std::string error;
    ASSERT_TRUE(rsmsim::loadWorld(text, error)) << error;
    EXPECT_EQ(rsmsim::saveWorld(), text);
    EXPECT_EQ(fingerprint(), seen);
    EXPECT_EQ(rsmsim::idText(rsmsim::addMediaType("NEXT")), rsmsim::idText(nextBefore));
}

// The records a store writes are the form's lists, element by element and
// in order, in a small world and a large one.
TEST_F(WorldJson, RecordsAreTheListsOfTheTextInOrder)
{
    // The position in this array is the number expected in record.kind, and the records are
    // expected in this order as well. "mediaTypes" is kind 0 and "operatorRequests" kind 7.
    const char* kinds[] = {"mediaTypes", "libraries",    "drives", "slots",
                           "cartridges", "logicalMedia", "pools",  "operatorRequests"};
    auto check = [&] {
        using Ordered = nlohmann::ordered_json;
        Ordered text = Ordered::parse(rsmsim::saveWorld());
        rsmsim::WorldRecords records = rsmsim::saveWorldRecords();
        Ordered header = Ordered::parse(records.header);
        // Runs on across all kinds and is not set back for each list, because the records form one
        // sequence. Equality with the record count at the end shows that no record is left over.
        size_t next = 0;
        for (int kind = 0; kind < 8; ++kind) {
            SCOPED_TRACE(kinds[kind]);
            for (const auto& element : text.at(kinds[kind])) {
                ASSERT_LT(next, records.records.size());
                const auto& record = records.records[next++];
                EXPECT_EQ(record.kind, kind);
                EXPECT_EQ(record.id, element.at("id").get<std::string>());
                Ordered decoded;
                std::string fault;
                ASSERT_TRUE(rsmsim::store::decodeBody(kind, record.body.data(), record.body.size(), decoded, fault))
                    << fault;
                // Comparing the dumped texts makes the order of the members count, not just their
                // values.
                EXPECT_EQ(decoded.dump(), element.dump());
                // The model's own writer and the store's codec of the JSON
                // lay the record out byte for byte alike.
                std::vector<std::uint8_t> ofJson;
                EXPECT_TRUE(rsmsim::store::encodeCompact(kind, element, ofJson));
                EXPECT_EQ(ofJson, record.body);
            }
            // Each list is taken out once it has been compared, so what is left after the loop is
            // exactly the part the header has to match.
            text.erase(kinds[kind]);
        }
        EXPECT_EQ(next, records.records.size());
        EXPECT_EQ(header.dump(), text.dump());
    };
    check();
    // And in a world of some thousands of cartridges.
    rsmsim::DefaultWorld made = rsmsim::buildDefaultWorld();
    for (int i = 0; i < 10500; ++i) {
        rsmsim::CartridgeSpec cartridge;
        cartridge.library = made.library;
        cartridge.mediaType = made.mediaType;
        cartridge.barCode = "BIG" + std::to_string(i);
        rsmsim::addCartridge(cartridge);
    }
    check();
}

TEST_F(WorldJson, ReadBackWorldKeepsWorking)
{
    // The rebuilt indexes must serve the operations as the original did:
    // a mounted volume dismounts, and a released one goes back to scratch.
    std::string error;
    // The text is made before the load begins, so the world is replaced by its own copy without a
    // reset in between. Everything after this line works on the indexes built by the reader.
    ASSERT_TRUE(rsmsim::loadWorld(rsmsim::saveWorld(), error)) << error;
    HANDLE session = OpenNtmsSessionA(nullptr, "after", 0);
    NTMS_GUID pool = *rsmsim::findPool("Pools\\Main\\LIB1");
    NTMS_GUID list[8];
    DWORD count = 8;
    ASSERT_EQ(EnumerateNtmsObject(session, &pool, list, &count, NTMS_PARTITION, 0), 0u);
    // These are the sides of the three media the builder moved into the pool. The first one listed
    // must be the one it allocated and mounted, as its logical media is dismounted below.
    ASSERT_EQ(count, 3u);
    NTMS_OBJECTINFORMATIONA side;
    ASSERT_TRUE(rsmsim::peek(list[0], side));
    NTMS_GUID logical = side.Info.Partition.LogicalMedia;
    EXPECT_EQ(DismountNtmsMedia(session, &logical, 1, 0), 0u);
    // A second dismount must be refused, which shows that the first really changed the state and
    // did not merely answer success.
    EXPECT_EQ(DismountNtmsMedia(session, &logical, 1, 0), static_cast<DWORD>(ERROR_INVALID_STATE));
    EXPECT_EQ(DeallocateNtmsMedia(session, &logical, 0), 0u);
    // The earlier call overwrote the count with 3, so the room in the list has to be stated again.
    count = 8;
    ASSERT_EQ(EnumerateNtmsObject(session, &pool, list, &count, NTMS_PARTITION, 0), 0u);
    EXPECT_EQ(count, 3u); // the pool has no policy that sends it back
    CloseNtmsSession(session);
}

// A world large enough that its pools' indexes are built beside the read,
// with media moved between pools out of the order of their records and
// some of them allocated: every pool lists the same media and sides in the
// same order and counts the same, and the next allocations take the same
// media.
TEST_F(WorldJson, LargeWorldReadBackHasTheSamePools)
{
    rsmsim::reset();
    rsmsim::DefaultWorld made = rsmsim::buildDefaultWorld();
    rsmsim::addPool("Pools");
    NTMS_GUID libraryPool = rsmsim::addPool("Pools\\LIB1", NTMS_POOLTYPE_APPLICATION, &made.mediaType);
    std::vector<rsmsim::Cartridge> cartridges;
    for (int i = 0; i < 4500; ++i) {
        rsmsim::CartridgeSpec cartridge;
        cartridge.library = made.library;
        cartridge.mediaType = made.mediaType;
        cartridge.barCode = "BIG" + std::to_string(i);
        // Every third cartridge goes straight to the pool, 1500 of the 4500. Every fiftieth is
        // allocated, 90 in all, and the 30 whose number divides by 150 are both, so the pool holds
        // free and allocated media side by side.
        if (i % 3 == 0) cartridge.pool = libraryPool;
        cartridge.allocated = i % 50 == 0;
        cartridges.push_back(rsmsim::addCartridge(cartridge));
    }
    HANDLE mover = OpenNtmsSessionA(nullptr, "builder", 0);
    // Runs backwards from 4499 to 37 in steps of 97, which makes 47 moves in the opposite order to
    // that of adding. Every third of them, such as 4305, concerns a medium already in the pool,
    // and that move must succeed too.
    for (int i = static_cast<int>(cartridges.size()) - 1; i > 0; i -= 97)
        ASSERT_EQ(MoveToNtmsMediaPool(mover, &cartridges[i].physical, &libraryPool), 0u);
    CloseNtmsSession(mover);

    auto pools = [] {
        std::vector<std::string> ids;
        collectIds(Json::parse(rsmsim::saveWorld())["pools"], ids);
        HANDLE session = OpenNtmsSessionA(nullptr, "pools", 0);
        std::string text;
        std::vector<NTMS_GUID> list(20000);
        for (const auto& idText : ids) {
            NTMS_GUID id = idFromText(idText);
            NTMS_OBJECTINFORMATIONA info;
            std::memset(&info, 0, sizeof info);
            text += idText + (rsmsim::peek(id, info) ? hex(&info, sizeof info) : "absent") + "\n";
            for (DWORD type : {NTMS_PHYSICAL_MEDIA, NTMS_PARTITION}) {
                DWORD count = static_cast<DWORD>(list.size());
                text += std::to_string(EnumerateNtmsObject(session, &id, list.data(), &count, type, 0)) + ":";
                for (DWORD i = 0; i < count; ++i)
                    text += rsmsim::idText(list[i]);
                text += "\n";
            }
        }
        CloseNtmsSession(session);
        return text;
    };
    // This changes the world, so it is called only after the text and the pools' listing have been
    // taken. It returns the whole saved world, so a different choice of media or a different new
    // id shows up in the comparison.
    auto allocateTwice = [&] {
        HANDLE session = OpenNtmsSessionA(nullptr, "allocator", 0);
        for (int i = 0; i < 2; ++i) {
            NTMS_GUID logical{};
            EXPECT_EQ(AllocateNtmsMedia(session, &libraryPool, nullptr, &logical, 0, 0, nullptr), 0u);
        }
        CloseNtmsSession(session);
        return rsmsim::saveWorld();
    };
    std::string text = rsmsim::saveWorld();
    std::string seen = pools();
    std::string allocated = allocateTwice();

    rsmsim::reset();
    std::string error;
    ASSERT_TRUE(rsmsim::loadWorld(text, error)) << error;
    EXPECT_EQ(pools(), seen);
    EXPECT_EQ(allocateTwice(), allocated);
}

struct Refusal {
    const char* name;
    // Edits the parsed text of the rich world in place. The positions it uses must exist there,
    // since the point is to spoil one thing in an otherwise sound document.
    std::function<void(Json&)> change;
    const char* message; // a part of the error
};

// Each entry names the edit and the place the error must report. The euro sign, for instance, is
// written as the three UTF-8 bytes E2 82 AC: valid JSON text, but U+20AC is above U+00FF and is
// refused for that alone.
const Refusal kRefusals[] = {
    {"not an object", [](Json& w) { w = Json::array(); }, "document: must be an object"},
    {"other version", [](Json& w) { w["version"] = 2; }, "version: 2 is not a version this build reads"},
    {"unknown member", [](Json& w) { w["drives"][0]["colour"] = "red"; }, "drives[0].colour: unknown member"},
    {"missing member", [](Json& w) { w["slots"][3].erase("number"); }, "slots[3]: member \"number\" is missing"},
    {"text for a number", [](Json& w) { w["slots"][0]["number"] = "one"; }, "slots[0].number: must be a whole number"},
    {"negative number", [](Json& w) { w["drives"][1]["state"] = -1; }, "drives[1].state: must be a whole number"},
    {"malformed id", [](Json& w) { w["libraries"][0]["id"] = "{1234}"; }, "libraries[0].id: must be an id"},
    {"character above U+00FF", [](Json& w) { w["libraries"][0]["name"] = "LIB\xE2\x82\xAC"; },
     "libraries[0].name: holds a character above U+00FF"},
    {"parent that is no pool", [](Json& w) { w["pools"][4]["parent"] = w["cartridges"][0]["id"]; },
     "pools[4].parent: no such pool {"},
    {"two objects with one id", [](Json& w) { w["drives"][1]["id"] = w["drives"][0]["id"]; },
     "drives[1].id: is also the id of drives[0]"},
    {"pool that is its own parent", [](Json& w) { w["pools"][4]["parent"] = w["pools"][4]["id"]; },
     "pools[4].parent: the pool is its own ancestor"},
    {"logical media without sides", [](Json& w) { w["logicalMedia"][0]["sides"] = Json::array(); },
     "logicalMedia[0].sides: a logical media has at least one side"},
    {"side of two logical media", [](Json& w) { w["logicalMedia"][1]["sides"] = w["logicalMedia"][0]["sides"]; },
     "belongs to another logical media too"},
    {"drive holding a side of another cartridge",
     [](Json& w) {
         // Every loaded drive is changed, to a side of a cartridge that is in neither of them: the
         // builder loaded number 0 and mounted one of 5, 2 and 9. The expected message starts at
         // the member because the drive's index is not fixed here.
         for (auto& drive : w["drives"])
             if (!drive["loaded"].is_null()) drive["savedPartition"] = w["cartridges"][11]["sides"][0]["id"];
     },
     ".savedPartition: is no side of the cartridge in the drive"},
    {"id counter behind the ids", [](Json& w) { w["nextId"] = 3; }, "nextId: must be above the counter of every id"},
    {"two cartridges at one place in their pools",
     [](Json& w) { w["cartridges"][1]["poolSeq"] = w["cartridges"][0]["poolSeq"]; },
     "cartridges[1].poolSeq: is also another cartridge's"},
};

// gtest finds this by the type of its argument, so it has to stay in the namespace of Refusal.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

// WorldJson already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class WorldJsonRefusal : public WorldJson, public ::testing::WithParamInterface<Refusal> {};

TEST_P(WorldJsonRefusal, LeavesTheWorldAsItWas)
{
    std::string before = rsmsim::saveWorld();
    Json doc = Json::parse(before);
    GetParam().change(doc);
    std::string error;
    EXPECT_FALSE(rsmsim::loadWorld(doc.dump(), error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(rsmsim::saveWorld(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorldJsonRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& param) {
                             // gtest accepts no spaces in a parameter's name, so just letters and
                             // digits are kept: "not an object" becomes "notanobject". Names must
                             // still differ from each other after this.
                             std::string name;
                             for (const char* c = param.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// None of them is taken by the one-pass reading of world files either: it
// gives each up, with the world as it was, for the whole reading to name.
TEST_P(WorldJsonRefusal, IsNotTakenInOnePass)
{
    std::string before = rsmsim::saveWorld();
    Json doc = Json::parse(before);
    GetParam().change(doc);
    std::string rest;
    // The two-space layout is the one the one-pass reading accepts for a sound world, so the
    // refusal comes from the fault and not from the spacing.
    EXPECT_FALSE(rsmsim::loadWorldOfFile(doc.dump(2), rest));
    EXPECT_EQ(rsmsim::saveWorld(), before);
}

// A world as export writes it, alone or in a file of rsmhost's, is read in
// one pass as the same world; the file's own members are handed back.
TEST_F(WorldJson, ExportIsReadInOnePassAsTheSameWorld)
{
    const std::string text = rsmsim::saveWorld();
    const std::string seen = fingerprint();
    const Json file = {{"format", "rsmhost world file"},
                       {"version", 1},
                       {"config", {{"top", "Pools"}, {"pool", "LIB\u00e9"}}},
                       {"lastVolume", nullptr},
                       {"world", Json::parse(text)}};
    for (const std::string& input : {text, file.dump(2)}) {
        // Emptied before each input, so the comparisons below cannot succeed merely because the
        // earlier world was still in place.
        rsmsim::reset();
        std::string rest;
        ASSERT_TRUE(rsmsim::loadWorldOfFile(input, rest));
        EXPECT_EQ(rsmsim::saveWorld(), text);
        EXPECT_EQ(fingerprint(), seen);
        Json others = Json::parse(rest);
        // For a bare world the rest holds its header members, such as nextId, but not its lists.
        // For a world inside a file it is every member of the file except "world".
        if (input == text) {
            EXPECT_EQ(others["nextId"], Json::parse(text)["nextId"]);
            EXPECT_FALSE(others.contains("cartridges"));
        } else {
            Json expected = file;
            expected.erase("world");
            EXPECT_EQ(others, expected);
        }
    }
}

// A text of another shape than export's, sound or not, is left to the
// whole reading, which takes it or names its fault as it always has.
TEST_F(WorldJson, OtherShapesAreLeftToTheWholeReading)
{
    const std::string before = rsmsim::saveWorld();
    auto changed = [&](const std::function<void(Json&)>& change) {
        Json doc = Json::parse(before);
        change(doc);
        return doc.dump(2);
    };
    // Works on the text itself because a parsed document cannot carry a doubled member, an escape
    // in a name, a sign on zero or broken UTF-8. Only the first match is changed. In the null id
    // case the old value is kept as the text of a made-up member "x", so the result is still
    // well-formed JSON.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = before;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // Json keeps members in the order they were added, so erasing one and setting it again puts it
    // last. The value is copied first because the erase destroys it.
    auto moveToEnd = [](Json& object, const char* key) {
        Json value = object[key];
        object.erase(key);
        object[key] = value;
    };
    struct Case {
        const char* name;
        std::string text;
        // Whether loadWorld accepts the text. The one-pass reading has to give up in either case.
        bool readWhole;
    };
    const Case cases[] = {
        {"members of a record in another order", changed([&](Json& w) { moveToEnd(w["drives"][0], "number"); }), true},
        {"the header after the lists", changed([&](Json& w) { moveToEnd(w, "nextPoolSeq"); }), true},
        {"a request of an older world", changed([](Json& w) {
             for (const char* key : {"state", "submitted", "application"})
                 w["operatorRequests"][0].erase(key);
         }),
         true},
        {"an id in small letters", changed([](Json& w) {
             std::string id = w["slots"][0]["id"];
             for (auto& c : id)
                 c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             w["slots"][0]["id"] = id;
         }),
         true},
        {"a name written with an escape", replaced("\"barCode\"", "\"bar\\u0043ode\""), true},
        {"a member twice", replaced("\"enabled\": true", "\"enabled\": true, \"enabled\": false"), true},
        {"a list left out", changed([](Json& w) { w.erase("operatorRequests"); }), false},
        {"a whole number with a fraction", replaced("\"operationalState\": 0", "\"operationalState\": 0.0"), false},
        {"a number with a sign", replaced("\"operationalState\": 0", "\"operationalState\": -0"), false},
        {"a null for an object's own id", replaced("\"id\": \"", "\"id\": null, \"x\": \""), false},
        {"text after the world", before + "{}", false},
        {"a control character in a text", replaced("\"LTO\"", "\"L\tO\""), false},
        {"bytes that are not UTF-8", replaced("\"LTO\"", "\"L\xFFO\""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rest, error;
        EXPECT_FALSE(rsmsim::loadWorldOfFile(c.text, rest));
        EXPECT_EQ(rsmsim::saveWorld(), before);
        EXPECT_EQ(rsmsim::loadWorld(c.text, error), c.readWhole) << error;
        if (!c.readWhole) {
            EXPECT_FALSE(error.empty());
        }
        // A text that was accepted may have changed the world, for example through the doubled
        // "enabled", so the original is put back before the next case compares against it.
        ASSERT_TRUE(rsmsim::loadWorld(before, error)) << error;
    }
}

TEST_F(WorldJson, TextThatIsNoJsonIsRefusedWithItsPlace)
{
    std::string before = rsmsim::saveWorld();
    std::string error;
    // Half of the text ends inside an open object, so the parser itself fails before any member is
    // checked.
    EXPECT_FALSE(rsmsim::loadWorld(before.substr(0, before.size() / 2), error));
    EXPECT_NE(error.find("parse error at line"), std::string::npos) << error;
    EXPECT_EQ(rsmsim::saveWorld(), before);
}

} // namespace

// Faults that only the text can carry: each is refused with its place, and
// the loader never ends the process.
TEST_F(WorldJson, NumbersOutOfRangeAndTrailingTextAreRefusedWithTheirPlace)
{
    const std::string before = rsmsim::saveWorld();
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = before;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // 1e309 is beyond the largest double, about 1.8e308, and so is an overflow. The thirty-digit
    // number still fits a double but no integer type, so it gets the other message. The comma in
    // the searched text keeps 10 or 11 from matching, and the first match lies in drives, which
    // come before slots in the text.
    const std::pair<std::string, std::string> cases[] = {
        {replaced("\"number\": 1,", "\"number\": 1e309,"), "drives[1].number: number overflow"},
        {replaced("\"number\": 1,", "\"number\": -1e400,"), "drives[1].number: number overflow"},
        {replaced("\"number\": 1,", "\"number\": 123456789012345678901234567890,"),
         "drives[1].number: must be a whole number"},
        {replaced("\"nextId\": ", "\"nextId\": 1e309, \"x\": "), "nextId: number overflow"},
        {before + "]", "parse error at line"},
    };
    for (const auto& [text, message] : cases) {
        std::string error;
        EXPECT_FALSE(rsmsim::loadWorld(text, error)) << message;
        EXPECT_NE(error.find(message), std::string::npos) << error;
        EXPECT_EQ(rsmsim::saveWorld(), before);
    }
}

namespace {

// A file that names no library for a cartridge, as files written before
// the offline library did: the cartridge reads back as in the offline
// library.
TEST(WorldJsonOffline, CartridgeOfNoLibraryIsInTheOfflineLibrary)
{
    rsmsim::reset();
    NTMS_GUID lto = rsmsim::addMediaType("LTO");
    rsmsim::LibrarySpec spec;
    NTMS_GUID library = rsmsim::addLibrary(spec);
    rsmsim::CartridgeSpec cartridge;
    cartridge.library = library;
    cartridge.mediaType = lto;
    NTMS_GUID medium = rsmsim::addCartridge(cartridge).physical;
    // This Json type sorts members by name, so the text handed to loadWorld is not in the writer's
    // order. The whole reading takes it all the same.
    nlohmann::json doc = nlohmann::json::parse(rsmsim::saveWorld());
    // The member is set to null rather than erased, because a missing member is a different case
    // from a cartridge that names no library.
    doc["cartridges"][0]["library"] = nullptr;
    std::string error;
    ASSERT_TRUE(rsmsim::loadWorld(doc.dump(), error)) << error;

    NTMS_OBJECTINFORMATIONA info{};
    ASSERT_TRUE(rsmsim::peek(medium, info));
    // Copied out before the next peek, which reuses the same structure and overwrites it.
    NTMS_GUID current = info.Info.PhysicalMedia.CurrentLibrary;
    EXPECT_FALSE(rsmsim::sameId(current, library));
    ASSERT_TRUE(rsmsim::peek(current, info));
    EXPECT_EQ(info.dwType, static_cast<DWORD>(NTMS_LIBRARY));
    EXPECT_EQ(info.Info.Library.LibraryType, static_cast<DWORD>(NTMS_LIBRARYTYPE_OFFLINE));
    EXPECT_EQ(info.Info.Library.dwNumberOfMedia, 1u);
}

} // namespace

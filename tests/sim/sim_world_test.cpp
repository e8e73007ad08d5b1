// The stand-in's world as a whole: repeatable ids, sessions, label
// information and operator requests.
#include <set>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using rsmsim::Op;

// Lists the ids as text in a fixed order: library, media type, drives, slots, then each cartridge
// followed by its sides. Two worlds can thus be compared position by position, and duplicates show
// up when the list is put into a set.
std::vector<std::string> idsOf(const rsmsim::DefaultWorld& world)
{
    std::vector<std::string> ids{rsmsim::idText(world.library), rsmsim::idText(world.mediaType)};
    for (const auto& id : world.drives)
        ids.push_back(rsmsim::idText(id));
    for (const auto& id : world.slots)
        ids.push_back(rsmsim::idText(id));
    for (const auto& cartridge : world.cartridges) {
        ids.push_back(rsmsim::idText(cartridge.physical));
        for (const auto& side : cartridge.sides)
            ids.push_back(rsmsim::idText(side));
    }
    return ids;
}

// The fixture resets the world but opens no session. Tests open the ones they need, and the test
// that counts open sessions relies on there being no others.
class SimWorld : public ::testing::Test {
  protected:
    void SetUp() override { rsmsim::reset(); }
};

TEST_F(SimWorld, SameWorldAfterResetHasTheSameDistinctIds)
{
    auto first = idsOf(rsmsim::buildDefaultWorld());
    // This adds a media type and a scratch pool that the default world lacks, so the reset has
    // something more to remove before the same world is built again.
    NTMS_GUID freePool = rsmsim::freePool(rsmsim::addMediaType("DLT"));
    rsmsim::reset();
    auto second = idsOf(rsmsim::buildDefaultWorld());
    EXPECT_EQ(first, second);
    // A set drops duplicates, so equal sizes mean that no two objects of the world share an id.
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), first.size());
    EXPECT_EQ(rsmsim::objectType(freePool), static_cast<DWORD>(NTMS_UNKNOWN)); // gone with the old world
    EXPECT_FALSE(rsmsim::isNullId(*rsmsim::findPool("Free")));
}

// Stored worlds name their records by this text: its form never changes.
TEST_F(SimWorld, IdTextIsTheFixedFormAndReadsBack)
{
    // The value has leading zeros in several fields, which the text must keep: 0x0607 becomes
    // 0607. Of the last eight bytes the first two form a group of their own, 8009, and the other
    // six the final one, ABCDEF1002F3.
    const NTMS_GUID id{0x0A1B2C3Du, 0x4E5Fu, 0x0607u, {0x80, 0x09, 0xAB, 0xCD, 0xEF, 0x10, 0x02, 0xF3}};
    EXPECT_EQ(rsmsim::idText(id), "{0A1B2C3D-4E5F-0607-8009-ABCDEF1002F3}");
    EXPECT_TRUE(rsmsim::sameId(*rsmsim::parseIdText(rsmsim::idText(id)), id));
    EXPECT_EQ(rsmsim::idText(NTMS_GUID{}), "{00000000-0000-0000-0000-000000000000}");
}

TEST_F(SimWorld, SessionsAreSmallHandlesThatCloseOnce)
{
    // One session names no server and the other does; both must give a handle that passes the
    // usual tests for null and INVALID_HANDLE_VALUE.
    HANDLE a = OpenNtmsSessionA(nullptr, "Server_Main", 0);
    HANDLE b = OpenNtmsSessionA("server", "Other", 0);
    for (HANDLE h : {a, b}) {
        EXPECT_NE(h, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
    }
    EXPECT_NE(a, b);
    EXPECT_EQ(rsmsim::sessionApplication(a), "Server_Main");
    EXPECT_EQ(rsmsim::openSessions().size(), 2u);

    EXPECT_EQ(CloseNtmsSession(a), 0u);
    EXPECT_EQ(CloseNtmsSession(a), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    NTMS_GUID pool{};
    // The pool Free exists, so the refusal can only be due to the closed handle. The same call
    // through the other session succeeds, which shows that closing one leaves the other alone.
    EXPECT_EQ(CreateNtmsMediaPoolA(a, "Free", nullptr, NTMS_OPEN_EXISTING, nullptr, &pool),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(CreateNtmsMediaPoolA(b, "Free", nullptr, NTMS_OPEN_EXISTING, nullptr, &pool), 0u);
    // The size must be certain before the first element is read below.
    ASSERT_EQ(rsmsim::openSessions().size(), 1u);
    EXPECT_EQ(rsmsim::openSessions()[0], b);
}

TEST_F(SimWorld, OmidInfoIsKeptAndAnAnsiLabelNamesTheSide)
{
    HANDLE session = OpenNtmsSessionA(nullptr, "test", 0);
    auto world = rsmsim::buildDefaultWorld();
    NTMS_GUID pool = rsmsim::addPool("Pools", NTMS_POOLTYPE_APPLICATION, &world.mediaType);
    // Reads the side again at each call and takes its label id as text up to the first zero byte.
    auto sideLabel = [&](const NTMS_GUID& side) {
        NTMS_OBJECTINFORMATIONA info{};
        EXPECT_TRUE(rsmsim::peek(side, info));
        return std::string(reinterpret_cast<const char*>(info.Info.Partition.OmidLabelId));
    };

    // A label gives a side its name when it starts with VOL1 and has the six characters of the
    // serial after it, whose trailing blanks are dropped: "AB12  " becomes AB12. Exactly ten bytes
    // are enough, while the six bytes of VOL1AB are not. HDR1AB1234 is long enough but starts
    // differently.
    struct Case {
        const char* what;
        std::string bytes;
        std::string labelId; // afterwards
    } cases[] = {
        {"ANSI label", std::string("VOL1AB12  ") + std::string(70, ' '), "AB12"},
        {"full serial", "VOL1VOL001", "VOL001"},
        {"too short", "VOL1AB", ""},
        {"no ANSI label", "HDR1AB1234", ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        // Each row takes a cartridge of its own, so a label left by an earlier row cannot pass for
        // the result of this one.
        NTMS_GUID side = world.cartridges[i].sides[0];
        NTMS_GUID logical{};
        ASSERT_EQ(AllocateNtmsMedia(session, &pool, &side, &logical, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr),
                  0u);
        // The call wants a pointer to bytes it may change, so the row's text is copied into a
        // buffer.
        std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
        ASSERT_EQ(UpdateNtmsOmidInfo(session, &logical, NTMS_OMID_TYPE_RAW_LABEL, static_cast<DWORD>(bytes.size()),
                                     bytes.empty() ? nullptr : bytes.data()),
                  0u);
        auto label = rsmsim::omidLabel(logical);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->labelType, static_cast<DWORD>(NTMS_OMID_TYPE_RAW_LABEL));
        // The label is kept byte for byte under the logical medium even when it names nothing:
        // VOL1AB is stored whole, while the side's label id stays empty.
        EXPECT_EQ(std::string(label->bytes.begin(), label->bytes.end()), c.bytes);
        EXPECT_EQ(sideLabel(side), c.labelId);
        // The label type is the one of the label library that claims the label.
        NTMS_OBJECTINFORMATIONA info{};
        ASSERT_TRUE(rsmsim::peek(side, info));
        EXPECT_STREQ(info.Info.Partition.szOmidLabelType, c.labelId.empty() ? "" : "VRX Standard Label");
    }

    NTMS_GUID physical = world.cartridges[0].physical; // not a logical media
    char bytes[10] = {};
    EXPECT_EQ(UpdateNtmsOmidInfo(session, &physical, 1, sizeof bytes, bytes), static_cast<DWORD>(ERROR_INVALID_MEDIA));
    EXPECT_FALSE(rsmsim::omidLabel(physical));
}

// The label type and size are checked; a file system label names the side
// by its volume name and its file system.
TEST_F(SimWorld, OmidLabelTypeAndSizeAreCheckedAndAFileSystemLabelIsKept)
{
    HANDLE session = OpenNtmsSessionA(nullptr, "test", 0);
    auto world = rsmsim::buildDefaultWorld();
    NTMS_GUID pool = rsmsim::addPool("Pools", NTMS_POOLTYPE_APPLICATION, &world.mediaType);
    NTMS_GUID side = world.cartridges[0].sides[0];
    NTMS_GUID logical{};
    ASSERT_EQ(AllocateNtmsMedia(session, &pool, &side, &logical, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr), 0u);

    NTMS_FILESYSTEM_INFO fs{};
    const char type[] = "NTFS", volume[] = "BACKUP";
    // The structure was zeroed above, so copying the letters alone leaves both names terminated.
    // Widening char by char is enough for plain ASCII.
    for (size_t i = 0; type[i]; ++i)
        fs.FileSystemType[i] = static_cast<WCHAR>(type[i]);
    for (size_t i = 0; volume[i]; ++i)
        fs.VolumeName[i] = static_cast<WCHAR>(volume[i]);
    fs.SerialNumber = 0x1234ABCD;
    // The array has a terminating zero that is no part of the label, so the rows pass sizeof raw -
    // 1, which is 10.
    char raw[] = "VOL1VOL001";
    // The refused rows must stay ahead of the accepted ones. The loop expects a label to be kept
    // exactly when the row succeeds, and once one is kept for this logical medium, a later refused
    // row would find it and fail.
    struct Case {
        const char* what;
        DWORD labelType;
        DWORD size;
        void* bytes;
        DWORD result;
    } cases[] = {
        {"no media id", NTMS_OMID_TYPE_RAW_LABEL, sizeof raw - 1, raw, ERROR_INVALID_PARAMETER},
        {"no such label type", 3, sizeof raw - 1, raw, ERROR_INVALID_PARAMETER},
        {"bytes behind a null pointer", NTMS_OMID_TYPE_RAW_LABEL, 4, nullptr, ERROR_INVALID_PARAMETER},
        // Taken and kept, but claimed by no label library: the side's label stays.
        {"a raw label of no bytes", NTMS_OMID_TYPE_RAW_LABEL, 0, nullptr, 0},
        {"a file system label of the wrong size", NTMS_OMID_TYPE_FILESYSTEM_INFO, sizeof fs - 1, &fs, 0},
    };
    for (const Case& c : cases) {
        // This picks out the first row alone, which is sent without a media id. The second row has
        // another label type and the third has no bytes, so both keep the id and are refused for
        // their own reason.
        bool noId = c.result != 0 && c.labelType == NTMS_OMID_TYPE_RAW_LABEL && c.bytes == raw;
        EXPECT_EQ(UpdateNtmsOmidInfo(session, noId ? nullptr : &logical, c.labelType, c.size, c.bytes), c.result)
            << c.what;
        auto kept = rsmsim::omidLabel(logical);
        ASSERT_EQ(kept.has_value(), c.result == 0) << c.what;
        if (kept) {
            EXPECT_EQ(kept->labelType, c.labelType) << c.what;
            EXPECT_EQ(kept->bytes.size(), c.size) << c.what;
        }
        // The accepted rows do not name the side either: a label can be kept with the logical
        // medium while the side's label length stays 0.
        EXPECT_EQ(peekAt(side).Info.Partition.dwOmidLabelIdLength, 0u) << c.what;
    }

    // With the right size the same bytes now do name the side. The volume name becomes its label
    // id, the file system its label type and the serial number, in hexadecimal, its label
    // information.
    ASSERT_EQ(UpdateNtmsOmidInfo(session, &logical, NTMS_OMID_TYPE_FILESYSTEM_INFO, sizeof fs, &fs), 0u);
    NTMS_OBJECTINFORMATIONA info{};
    ASSERT_TRUE(rsmsim::peek(side, info));
    // The text is built from the stated length and not up to a terminator, so a wrong length fails
    // here too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.Info.Partition.OmidLabelId),
                          info.Info.Partition.dwOmidLabelIdLength),
              "BACKUP");
    EXPECT_STREQ(info.Info.Partition.szOmidLabelType, "NTFS");
    EXPECT_STREQ(info.Info.Partition.szOmidLabelInfo, "1234ABCD");
}

TEST_F(SimWorld, OperatorRequestsAreKeptInBothForms)
{
    HANDLE session = OpenNtmsSessionA(nullptr, "test", 0);
    NTMS_GUID arg{};
    NTMS_GUID first{};
    NTMS_GUID second{};
    ASSERT_EQ(SubmitNtmsOperatorRequestA(session, NTMS_OPREQ_MESSAGE, "Remove VOL001", &arg, &arg, &first), 0u);

    // The wide entry is found at run time, as the library finds it.
    HMODULE module = LoadLibraryA("NTMSAPI.DLL");
    ASSERT_NE(module, nullptr);
    using WideFn = DWORD(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPNTMS_GUID, LPNTMS_GUID, LPNTMS_GUID);
    // The detour through void (*)() avoids the compiler warning about casting between unlike
    // function types. The cast is right only while WideFn matches the entry's real signature and
    // calling convention.
    auto wide =
        reinterpret_cast<WideFn>(reinterpret_cast<void (*)()>(GetProcAddress(module, "SubmitNtmsOperatorRequestW")));
    ASSERT_NE(wide, nullptr);
    // The text has one character that fits in a single byte, 0xE9, and one that does not, 0x263A.
    // In the stored text the first stays \xE9 and the second becomes a question mark.
    const WCHAR message[] = {'S', 'l', 'o', 't', ' ', 0xE9, ' ', 0x263A, 0};
    ASSERT_EQ(wide(session, NTMS_OPREQ_MESSAGE, message, &arg, nullptr, &second), 0u);
    // This balances the load above, which the count of loaded modules checks. The pointer wide
    // must not be called after it.
    FreeLibrary(module);
    EXPECT_EQ(rsmsim::loadedModules(), 0u);

    auto requests = rsmsim::operatorRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_ID(requests[0].id, first);
    EXPECT_EQ(requests[0].type, static_cast<DWORD>(NTMS_OPREQ_MESSAGE));
    EXPECT_EQ(requests[0].text, "Remove VOL001");
    EXPECT_FALSE(requests[0].wide);
    EXPECT_ID(requests[1].id, second);
    EXPECT_EQ(requests[1].text, "Slot \xE9 ?");
    EXPECT_TRUE(requests[1].wide);
    EXPECT_FALSE(rsmsim::sameId(first, second));
    // The record of calls holds the converted text as well, not just the list of requests.
    EXPECT_EQ(rsmsim::calls(Op::SubmitNtmsOperatorRequestW).at(0).text, "Slot \xE9 ?");

    NTMS_GUID id{};
    // Types 0 and 6 are both refused, and the count below shows that neither left a request
    // behind.
    EXPECT_EQ(SubmitNtmsOperatorRequestA(session, 0, "x", &arg, &arg, &id),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SubmitNtmsOperatorRequestA(session, 6, "x", &arg, &arg, &id),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(rsmsim::operatorRequests().size(), 2u);
    // The message is optional, a message request's too.
    ASSERT_EQ(SubmitNtmsOperatorRequestA(session, NTMS_OPREQ_MESSAGE, nullptr, &arg, &arg, &id), 0u);
    ASSERT_EQ(rsmsim::operatorRequests().size(), 3u);
    // A null message is kept as an empty text.
    EXPECT_EQ(rsmsim::operatorRequests()[2].text, "");

    rsmsim::setWideEntryPresent(false);
    module = LoadLibraryA("ntmsapi.dll");
    // With the wide entry switched off the module still answers the lookup, but with null, which
    // is what a caller has to test for before it uses the pointer.
    EXPECT_EQ(GetProcAddress(module, "SubmitNtmsOperatorRequestW"), nullptr);
    FreeLibrary(module);
}

// A request other than a message names the objects it is about, and they
// must exist.
TEST_F(SimWorld, OperatorRequestsNameObjectsThatExist)
{
    HANDLE session = OpenNtmsSessionA(nullptr, "test", 0);
    auto world = rsmsim::buildDefaultWorld();
    NTMS_GUID pool = rsmsim::freePool(world.mediaType);
    NTMS_GUID medium = world.cartridges[0].physical;
    NTMS_GUID none{};
    NTMS_GUID unknown = filledId(0x42);
    // The arguments are pointers so that a row can tell a missing argument from a null id. Service
    // of nothing passes a null pointer and the medium moved nowhere passes the address of a zero
    // id; both are refused in the same way.
    struct Case {
        const char* what;
        DWORD request;
        const NTMS_GUID* arg1;
        const NTMS_GUID* arg2;
        DWORD expected;
    } cases[] = {
        {"new media for a pool", NTMS_OPREQ_NEWMEDIA, &pool, nullptr, 0},
        {"new media for a pool, into a library", NTMS_OPREQ_NEWMEDIA, &pool, &world.library, 0},
        {"new media for no pool", NTMS_OPREQ_NEWMEDIA, &unknown, nullptr, ERROR_OBJECT_NOT_FOUND},
        {"a cleaner for a library", NTMS_OPREQ_CLEANER, &world.library, nullptr, 0},
        {"a cleaner for a medium", NTMS_OPREQ_CLEANER, &medium, nullptr, ERROR_OBJECT_NOT_FOUND},
        {"service of a drive", NTMS_OPREQ_DEVICESERVICE, &world.drives[0], nullptr, 0},
        {"service of nothing", NTMS_OPREQ_DEVICESERVICE, nullptr, nullptr, ERROR_OBJECT_NOT_FOUND},
        {"a medium moved to a library", NTMS_OPREQ_MOVEMEDIA, &medium, &world.library, 0},
        {"a medium moved nowhere", NTMS_OPREQ_MOVEMEDIA, &medium, &none, ERROR_OBJECT_NOT_FOUND},
        {"a message about nothing", NTMS_OPREQ_MESSAGE, &unknown, &unknown, 0},
    };
    // Counts the accepted rows so far. Comparing it with the number of requests after each row
    // shows that a refused one adds nothing and an accepted one adds exactly one, up to 6 at the
    // end.
    size_t kept = 0;
    for (const Case& c : cases) {
        // The call takes pointers that are not const, so it gets copies. Where the row has a null
        // pointer the copy is unused, and null itself is passed on.
        NTMS_GUID arg1 = c.arg1 ? *c.arg1 : none, arg2 = c.arg2 ? *c.arg2 : none;
        NTMS_GUID id{};
        EXPECT_EQ(SubmitNtmsOperatorRequestA(session, c.request, "x", c.arg1 ? &arg1 : nullptr,
                                             c.arg2 ? &arg2 : nullptr, &id),
                  c.expected)
            << c.what;
        if (c.expected == 0) ++kept;
        EXPECT_EQ(rsmsim::operatorRequests().size(), kept) << c.what;
    }
}

} // namespace

// One volume's whole way through the library, against the stand-in's
// default world: pools, session, scratch allocation, label record, mount,
// dismount, queries, eject, release, pool removal and session close.
#include <cstdio>
#include <cstring>

#include "support/fixture.h"

namespace {

// This callback is handed to initialize and called back by the library. The text it formats is
// what the operator request must show after the eject. snprintf cuts the text at 260 bytes, NUL
// included.
int RSM_CDECL ejectMessage(char* buffer, int messageNumber, const char* volser, DWORD slotNumber,
                           const char* libraryName)
{
    std::snprintf(buffer, 260, "Message %d: please remove %s from slot %u of %s", messageNumber, volser,
                  static_cast<unsigned>(slotNumber), libraryName);
    return 0;
}

class MediaEndToEndTest : public LibraryTest {};

TEST_F(MediaEndToEndTest, OneVolumeFromAllocationToEject)
{
    rsmsim::DefaultWorld world = rsmsim::buildDefaultWorld();
    initialize("Pools", "Server", "Main", ejectMessage);
    traceOn();
    RsmStatus status = sentinelStatus();

    HANDLE builder = openSession();
    ASSERT_EQ(rsmBuildMediaPool(builder, "LIB1", "LTO", &status), RSM_SUCCESS);
    ASSERT_EQ(CloseNtmsSession(builder), 0u);

    HANDLE session = nullptr;
    NTMS_GUID pool{};
    ASSERT_EQ(rsmLibInitialize(&session, &pool, "LIB1", &status), RSM_SUCCESS);
    auto built = rsmsim::findPool("Pools\\Main\\LIB1");
    ASSERT_TRUE(built.has_value());
    EXPECT_TRUE(rsmsim::sameId(pool, *built));

    RsmExt ext;
    std::memset(&ext, 0, sizeof ext);
    ext.session = session;
    ext.mediaPool = pool;
    ASSERT_EQ(rsmAllocateFromScratch(&ext, 5000, &status), RSM_SUCCESS);
    // The index of the allocated cartridge is needed later, since slot, bar code and sequence
    // number are all derived from it. Without a match the loop ends at size(), and the assertion
    // stops the test before the vector is indexed out of range.
    size_t cartridge = 0;
    while (cartridge < world.cartridges.size() && !rsmsim::sameId(world.cartridges[cartridge].physical, ext.PMID))
        ++cartridge;
    ASSERT_LT(cartridge, world.cartridges.size());
    EXPECT_TRUE(rsmsim::sameId(ext.partId, world.cartridges[cartridge].sides[0]));

    // An ANSI tape label: the stand-in takes the side's label id from it, so
    // the volume can be found by its name from here on.
    char label[80];
    // The label is 80 bytes padded with blanks and has no NUL. Copying exactly 10 bytes leaves out
    // the literal's terminator, which would otherwise end up inside the label.
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, "VOL1VOL001", 10);
    ASSERT_EQ(rsmUpdateRsmDB(session, &ext.LMID, &ext.partId, "VOL001", sizeof label, label, &status), RSM_SUCCESS);
    NTMS_OBJECTINFORMATIONA side{};
    ASSERT_TRUE(rsmsim::peek(ext.partId, side));
    EXPECT_STREQ(side.szName, "VOL001");

    ASSERT_EQ(rsmMountMedia(&ext, NTMS_MOUNT_READ | NTMS_MOUNT_WRITE, 5000, &status), RSM_SUCCESS);
    EXPECT_TRUE(rsmsim::sameId(ext.driveId, world.drives[0]));
    EXPECT_STREQ(ext.driveName, "\\\\.\\Tape0");
    ASSERT_EQ(rsmDismount(session, &ext.LMID, &status), RSM_SUCCESS);

    // 7 is neither of the answers 0 and 1, so reading 1 afterwards shows that the call wrote the
    // flag.
    DWORD isOnline = 7;
    ASSERT_EQ(rsmQueryMedia("VOL001", session, &pool, &isOnline, &status), RSM_SUCCESS);
    EXPECT_EQ(isOnline, 1u);

    char barCode[64], sequence[32];
    DWORD barCodeLength = 0;
    ASSERT_EQ(rsmGetPData(session, &ext.PMID, barCode, &barCodeLength, sequence, &status), RSM_SUCCESS);
    char expectedBarCode[16], expectedSequence[16];
    // Index 0 gives bar code VRX001 and sequence number 0001. The length of 6 reported below does
    // not count the NUL.
    std::snprintf(expectedBarCode, sizeof expectedBarCode, "VRX%03zu", cartridge + 1);
    std::snprintf(expectedSequence, sizeof expectedSequence, "%04zu", cartridge + 1);
    EXPECT_STREQ(barCode, expectedBarCode);
    EXPECT_EQ(barCodeLength, 6u);
    EXPECT_STREQ(sequence, expectedSequence);

    ASSERT_EQ(rsmEjectMedia("VOL001", session, &pool, &status), RSM_SUCCESS);
    auto requests = rsmsim::operatorRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].type, static_cast<DWORD>(NTMS_OPREQ_MESSAGE));
    EXPECT_EQ(requests[0].text,
              "Message 28553: please remove VOL001 from slot " + std::to_string(cartridge + 1) + " of LIB1");

    ASSERT_EQ(rsmDeleteById(&ext.LMID, session, &status), RSM_SUCCESS);
    ASSERT_EQ(rsmDestroyMediaPool(session, "LIB1", &status), RSM_SUCCESS);
    EXPECT_FALSE(rsmsim::findPool("Pools\\Main\\LIB1").has_value());
    EXPECT_EQ(rsmTerminate(session), 0);

    // With rsmTerminate done, a session still open, a local block not freed or a module still
    // loaded would show here.
    EXPECT_TRUE(rsmsim::openSessions().empty());
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
    EXPECT_EQ(rsmsim::loadedModules(), 0u);
}

} // namespace

// Library state: initialization, the guard and the derived names.
#include <cstring>

#include "frame/state.h"
#include "support/fixture.h"

namespace {

class InitTest : public LibraryTest {};

TEST_F(InitTest, GuardRefusesBeforeInitialization)
{
    // Every field of the record starts from a sentinel, so a check on the whole record also
    // notices a field the guard failed to write.
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmValidSysInfo(&status), RSM_FAILED);
    EXPECT_TRUE(statusIsExactly(status, "Interface DLL not initialized", 132, 999));
}

TEST_F(InitTest, SuccessWritesStatusAndDerivedNames)
{
    RsmSysInfo info = sysInfoFor("Pools", "Server", "Main");
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmSysInitialize(&info, &status), 0);
    EXPECT_TRUE(statusIsExactly(status, "rsmInitialize", 0, 222));
    EXPECT_STREQ(InstanceTopPoolName, "Pools\\Main");
    EXPECT_STREQ(InstanceApplName, "Server_Main");

    // A second record is used because the first already holds the text of the successful call; it
    // shows that a passing guard writes nothing.
    RsmStatus guard = sentinelStatus();
    EXPECT_EQ(rsmValidSysInfo(&guard), 0);
    EXPECT_TRUE(statusUntouched(guard));
}

TEST_F(InitTest, WrongVersionIsRefusedAndChangesNothing)
{
    // One value below and one above the accepted version are tried, so a check that only set a
    // lower or an upper limit would let one of them pass.
    for (DWORD version : {0u, 2u}) {
        RsmSysInfo info = sysInfoFor("Pools", "Server", "Main");
        info.version = version;
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(rsmSysInitialize(&info, &status), RSM_FAILED);
        // The expected text ends after 31 characters, in the middle of its last word, and is
        // compared in that form.
        EXPECT_TRUE(statusIsExactly(status, "rsmInitialize DLL version misma", 132, 998)) << "version " << version;

        // The guard must still refuse here: a rejected record may not mark the library as
        // initialized.
        RsmStatus guard = sentinelStatus();
        EXPECT_EQ(rsmValidSysInfo(&guard), RSM_FAILED);
        EXPECT_TRUE(statusIsExactly(guard, "Interface DLL not initialized", 132, 999));
    }

    // The same refusal is repeated after a success; the names derived from the first record have
    // to survive it.
    initialize("Pools", "Server", "Main");
    RsmSysInfo later = sysInfoFor("Other", "Other", "Other");
    later.version = 2;
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmSysInitialize(&later, &status), RSM_FAILED);
    EXPECT_STREQ(InstanceTopPoolName, "Pools\\Main");
    EXPECT_STREQ(InstanceApplName, "Server_Main");
}

TEST_F(InitTest, InitializationIsTracedBeforeTheVersionIsChecked)
{
    // Tracing is switched on while the library is still uninitialized, because the message under
    // test comes from the initialization itself.
    rsmTraceSet(traceDir().c_str(), 1, 1);
    markTrace();
    RsmSysInfo info = sysInfoFor("Pools", "Server", "Main");
    info.version = 2;
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmSysInitialize(&info, &status), RSM_FAILED);
    info.version = RSM_SYSINFO_VERSION;
    EXPECT_EQ(rsmSysInitialize(&info, &status), 0);

    // Two equal lines are expected, one from the refused call and one from the accepted call. If
    // the version were checked before tracing, only one would appear.
    std::vector<std::string> expected(2, "rsmSysInitialize: Initializing the DLL internals.");
    EXPECT_EQ(traceSinceMark(), expected);
}

TEST_F(InitTest, SecondInitializationReplacesTheNames)
{
    initialize("Pools", "Server", "Main");
    initialize("Top", "Backup", "Second");
    EXPECT_STREQ(InstanceTopPoolName, "Top\\Second");
    EXPECT_STREQ(InstanceApplName, "Backup_Second");
    // The kept record holds the plain application name; only the derived name carries the instance
    // after the underscore.
    EXPECT_STREQ(sysInfo.ApplName, "Backup");
}

TEST_F(InitTest, LongestTextsFitTheDerivedNames)
{
    // Joined with their separator these give 128 + 1 + 257 = 386 and 64 + 1 + 257 = 322
    // characters, so the two buffers need 387 and 323 bytes with the terminator.
    std::string top(128, 'T'), appl(64, 'A'), instance(257, 'I');
    initialize(top, appl, instance);
    EXPECT_EQ(std::string(InstanceTopPoolName), top + "\\" + instance);
    EXPECT_EQ(std::string(InstanceApplName), appl + "_" + instance);
}

TEST_F(InitTest, UnterminatedTextFieldIsRefused)
{
    initialize("Pools", "Server", "Main");
    // Each pass spoils one text field and leaves the other two valid, so the refusal can only come
    // from that field.
    for (int field = 0; field < 3; ++field) {
        RsmSysInfo info = sysInfoFor("Other", "Other", "Other");
        char* text = field == 0 ? info.TopPoolName : field == 1 ? info.ApplName : info.InstanceName;
        // The width has to be taken from the member itself, since sizeof on the pointer text would
        // give the size of a pointer.
        size_t width = field == 0   ? sizeof info.TopPoolName
                       : field == 1 ? sizeof info.ApplName
                                    : sizeof info.InstanceName;
        // Filling the full width leaves no null byte in the field; one byte less could leave a
        // terminator in place.
        std::memset(text, 'X', width);
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(rsmSysInitialize(&info, &status), RSM_FAILED) << "field " << field;
        EXPECT_TRUE(statusIsExactly(status, "rsmInitialize text unterminated", 132, 997)) << "field " << field;
        EXPECT_STREQ(InstanceTopPoolName, "Pools\\Main");
        EXPECT_STREQ(InstanceApplName, "Server_Main");
    }
}

TEST_F(InitTest, UnterminatedTextBeforeAnySuccessLeavesTheLibraryUninitialized)
{
    RsmSysInfo info = sysInfoFor("Pools", "Server", "Main");
    // Only the last of the three texts is bad, so the library may not count as initialized once
    // the earlier ones have passed.
    std::memset(info.InstanceName, 'X', sizeof info.InstanceName);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmSysInitialize(&info, &status), RSM_FAILED);
    RsmStatus guard = sentinelStatus();
    EXPECT_EQ(rsmValidSysInfo(&guard), RSM_FAILED);
}

} // namespace

/* A host application's smallest use of ravidevi: one volume's way from the
 * pool hierarchy to its release.  It prints every call with its code and
 * status record and exits with 1 as soon as a call answers a code the way
 * does not expect.
 *
 * It needs a library with a drive and scratch cartridges of the media type
 * LTO, named LIB1.  Against the RSM stand-in, name a world file in
 * RSMSIM_WORLD (`rsmhost export world.json` writes one), or the world
 * database that a native rsmhost made (see the README). */
#include <ravidevi.h>

#include <stdio.h>
#include <string.h>

static const char kLibrary[] = "LIB1";
static const char kMediaType[] = "LTO";
static const char kVolume[] = "VOL001";
static const DWORD kTimeLimit = 10000; /* milliseconds */

static RsmStatus freshStatus(void)
{
    RsmStatus status;
    memset(&status, 0, sizeof status);
    return status;
}

/* Prints the call's outcome; nonzero when it is not the expected code. */
static int unexpected(const char* call, int code, int expected, const RsmStatus* status)
{
    if (status && status->funcName[0] == '\0')
        printf("%-24s %3d  (status not written)\n", call, code);
    else if (status)
        printf("%-24s %3d  (%s, rc %lu, location %lu)\n", call, code, status->funcName, (unsigned long)status->rc,
               (unsigned long)status->location);
    else
        printf("%-24s %3d\n", call, code);
    if (code == expected) return 0;
    printf("%s answered %d, expected %d\n", call, code, expected);
    return 1;
}

/* A standard ANSI tape label: "VOL1", the serial, blanks, the version. */
static void volumeLabel(char label[80], const char* serial)
{
    size_t length = strlen(serial);
    memset(label, ' ', 80);
    memcpy(label, "VOL1", 4);
    memcpy(label + 4, serial, length < 6 ? length : 6);
    label[79] = '4';
}

int main(void)
{
    RsmSysInfo info;
    RsmStatus status;
    RsmExt ext;
    HANDLE session = 0;
    NTMS_GUID pool;
    char label[80];
    int code;

    printf("ravidevi %d.%d.%d: one volume's way through library %s\n", RAVIDEVI_VERSION_MAJOR, RAVIDEVI_VERSION_MINOR,
           RAVIDEVI_VERSION_PATCH, kLibrary);

    memset(&info, 0, sizeof info);
    info.version = RSM_SYSINFO_VERSION;
    strcpy(info.TopPoolName, "Pools");
    strcpy(info.ApplName, "Server");
    strcpy(info.InstanceName, "Main");
    status = freshStatus();
    code = rsmSysInitialize(&info, &status);
    if (unexpected("rsmSysInitialize", code, RSM_SUCCESS, &status)) return 1;

    /* The first session finds no library pool (147, the session open);
     * building the pools makes it, and the next session opens on it. */
    memset(&pool, 0, sizeof pool);
    status = freshStatus();
    code = rsmLibInitialize(&session, &pool, kLibrary, &status);
    if (code == RSM_OBJECT_MISSING) {
        if (unexpected("rsmLibInitialize", code, RSM_OBJECT_MISSING, &status)) return 1;
        status = freshStatus();
        code = rsmBuildMediaPool(session, kLibrary, kMediaType, &status);
        if (unexpected("rsmBuildMediaPool", code, RSM_SUCCESS, &status)) return 1;
        if (unexpected("rsmTerminate", rsmTerminate(session), 0, NULL)) return 1;
        status = freshStatus();
        code = rsmLibInitialize(&session, &pool, kLibrary, &status);
    }
    if (unexpected("rsmLibInitialize", code, RSM_SUCCESS, &status)) return 1;

    memset(&ext, 0, sizeof ext);
    ext.session = session;
    ext.mediaPool = pool;
    status = freshStatus();
    code = rsmAllocateFromScratch(&ext, kTimeLimit, &status);
    if (unexpected("rsmAllocateFromScratch", code, RSM_SUCCESS, &status)) return 1;

    volumeLabel(label, kVolume);
    status = freshStatus();
    code = rsmUpdateRsmDB(session, &ext.LMID, &ext.partId, kVolume, (DWORD)sizeof label, label, &status);
    if (unexpected("rsmUpdateRsmDB", code, RSM_SUCCESS, &status)) return 1;

    status = freshStatus();
    code = rsmMountMedia(&ext, NTMS_MOUNT_READ | NTMS_MOUNT_WRITE, kTimeLimit, &status);
    if (unexpected("rsmMountMedia", code, RSM_SUCCESS, &status)) return 1;
    printf("  %s is in drive %s\n", kVolume, ext.driveName);

    status = freshStatus();
    code = rsmDismount(session, &ext.LMID, &status);
    if (unexpected("rsmDismount", code, RSM_SUCCESS, &status)) return 1;

    status = freshStatus();
    code = rsmDelete(kVolume, session, &pool, &status);
    if (unexpected("rsmDelete", code, RSM_SUCCESS, &status)) return 1;

    if (unexpected("rsmTerminate", rsmTerminate(session), 0, NULL)) return 1;
    printf("done: every call answered what the way expects\n");
    return 0;
}

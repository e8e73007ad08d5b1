// Every entry point that the library's tests call is reached through a
// wrapper that paints the stack first, so that no case passes only because
// an unset local happened to be zero.  The test program is linked with
// --wrap for each of them (tests/CMakeLists.txt): a call of rsmX lands in
// __wrap_rsmX, and __real_rsmX is the library's own.
#include "support/painted_stack.h"

#include "ravidevi.h"

// Fills the stack with a known byte before each wrapped entry point runs, so that a local read
// before it is set holds that byte and not a chance zero. The linker sends a test's call to the
// __wrap_ function, which calls paintStack and then the library's own function through __real_.
// paintStack must stay out of line: its frame has to be released before the entry point's frame
// takes the same place on the stack.
__attribute__((noinline)) void paintStack()
{
    // The array is never read, so volatile is what keeps the writes from being optimised away. Its
    // 32768 bytes set how deep the paint reaches; frames below that see whatever the stack held
    // before.
    volatile unsigned char paint[32768];
    for (size_t i = 0; i < sizeof paint; ++i)
        paint[i] = kStackPaint;
}

// Taking the type of __real_ from the header's declaration makes the compiler check the forwarded
// arguments against the true signature. The wrapper itself returns int, so it suits entry points
// that do the same. The painting stands directly before the real call, because another call in
// between would overwrite part of the paint.
#define RAVIDEVI_PAINTED(name, params, args)                                                                           \
    extern "C" decltype(name) __real_##name;                                                                           \
    extern "C" int RSM_CDECL __wrap_##name params                                                                      \
    {                                                                                                                  \
        paintStack();                                                                                                  \
        return __real_##name args;                                                                                     \
    }

// Each entry gives the parameters twice, once with types and once as the names to pass on, in the
// same order. For rsmTerminate this yields a wrapper that takes session, paints, and returns what
// __real_rsmTerminate(session) returns. A new entry point needs its line here and its --wrap
// option at link time, since the linker redirects just the names it is given.
RAVIDEVI_PAINTED(rsmSysInitialize, (RsmSysInfo * info, RsmStatus* status), (info, status))
RAVIDEVI_PAINTED(rsmTraceSet, (const char* traceDir, int enable, int begin), (traceDir, enable, begin))
RAVIDEVI_PAINTED(rsmLibInitialize, (HANDLE * session, NTMS_GUID* mediaPool, const char* poolName, RsmStatus* status),
                 (session, mediaPool, poolName, status))
RAVIDEVI_PAINTED(rsmTerminate, (HANDLE session), (session))
RAVIDEVI_PAINTED(rsmDismountAllDrives, (RsmStatus * status), (status))
RAVIDEVI_PAINTED(rsmBuildMediaPool,
                 (HANDLE session, const char* libraryName, const char* medTypeName, RsmStatus* status),
                 (session, libraryName, medTypeName, status))
RAVIDEVI_PAINTED(rsmDestroyMediaPool, (HANDLE session, const char* poolName, RsmStatus* status),
                 (session, poolName, status))
RAVIDEVI_PAINTED(rsmAllocateFromScratch, (RsmExt * extP, DWORD tlim, RsmStatus* status), (extP, tlim, status))
RAVIDEVI_PAINTED(rsmGetSpecificVolser, (RsmExt * extP, DWORD tlim, RsmStatus* status), (extP, tlim, status))
RAVIDEVI_PAINTED(rsmDelete, (const char* volser, HANDLE session, NTMS_GUID* mediaPool, RsmStatus* status),
                 (volser, session, mediaPool, status))
RAVIDEVI_PAINTED(rsmDeleteById, (NTMS_GUID * mediaId, HANDLE session, RsmStatus* status), (mediaId, session, status))
RAVIDEVI_PAINTED(rsmMountMedia, (RsmExt * extP, DWORD options, DWORD timeout, RsmStatus* status),
                 (extP, options, timeout, status))
RAVIDEVI_PAINTED(rsmDismount, (HANDLE session, NTMS_GUID* LMID, RsmStatus* status), (session, LMID, status))
RAVIDEVI_PAINTED(rsmEjectMedia, (const char* volser, HANDLE session, NTMS_GUID* mediaPool, RsmStatus* status),
                 (volser, session, mediaPool, status))
RAVIDEVI_PAINTED(rsmQueryMedia,
                 (const char* volser, HANDLE session, NTMS_GUID* mediaPool, DWORD* isOnline, RsmStatus* status),
                 (volser, session, mediaPool, isOnline, status))
RAVIDEVI_PAINTED(rsmGetPData,
                 (HANDLE session, NTMS_GUID* PMID, char* barCode, DWORD* barCodeLength, char* sequenceNumber,
                  RsmStatus* status),
                 (session, PMID, barCode, barCodeLength, sequenceNumber, status))
RAVIDEVI_PAINTED(rsmUpdateRsmDB,
                 (HANDLE session, NTMS_GUID* LMID, NTMS_GUID* PartId, const char* volser, DWORD labelLength,
                  void* labelData, RsmStatus* status),
                 (session, LMID, PartId, volser, labelLength, labelData, status))

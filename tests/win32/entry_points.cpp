// The entry points as a host sees them that loads ravidevi.dll at run time:
// found by their plain names with GetProcAddress and called as cdecl
// functions.  A small assembly thunk makes each call and measures how many
// argument bytes the callee took off the stack: a cdecl function takes
// none (its caller does), while a stdcall one would take them all, which a
// compiler-made call through a typed pointer may never notice.
#include "cases.h"
#include "harness.h"

#include <rsmsim/control.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int hostCallMeasured(const void* entry, const DWORD* args, int count, int* calleePopped);

// Pushes args[count-1] .. args[0], calls entry, stores in *calleePopped how
// far the stack pointer moved up during the call, restores the stack and
// returns what entry returned.
asm(R"(
    .text
    .globl _hostCallMeasured
    .def _hostCallMeasured; .scl 2; .type 32; .endef
_hostCallMeasured:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz 2f
    pushl -4(%esi,%ecx,4)
    decl %ecx
    jmp 1b
2:  movl %esp, %edi
    call *8(%ebp)
    movl %esp, %ecx
    subl %edi, %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    leal -8(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

namespace host {

void checkRecordLayouts()
{
    struct Layout {
        const char* what;
        size_t actual;
        size_t expected;
    };
    const Layout layouts[] = {
        {"sizeof(RsmSysInfo)", sizeof(RsmSysInfo), 460},
        {"offsetof(RsmSysInfo, TopPoolName)", offsetof(RsmSysInfo, TopPoolName), 4},
        {"offsetof(RsmSysInfo, ApplName)", offsetof(RsmSysInfo, ApplName), 133},
        {"offsetof(RsmSysInfo, InstanceName)", offsetof(RsmSysInfo, InstanceName), 198},
        {"offsetof(RsmSysInfo, FormatMsgFn)", offsetof(RsmSysInfo, FormatMsgFn), 456},
        {"sizeof(RsmStatus)", sizeof(RsmStatus), 40},
        {"offsetof(RsmStatus, rc)", offsetof(RsmStatus, rc), 32},
        {"offsetof(RsmStatus, location)", offsetof(RsmStatus, location), 36},
        {"offsetof(RsmExt, mediaPool)", offsetof(RsmExt, mediaPool), 4},
        {"offsetof(RsmExt, LMID)", offsetof(RsmExt, LMID), 20},
        {"offsetof(RsmExt, driveId)", offsetof(RsmExt, driveId), 68},
        {"offsetof(RsmExt, driveName)", offsetof(RsmExt, driveName), 84},
        {"offsetof(RsmExt, volser)", offsetof(RsmExt, volser), 152},
        {"sizeof(NTMS_OBJECTINFORMATIONA)", sizeof(NTMS_OBJECTINFORMATIONA), 896},
    };
    for (const auto& layout : layouts)
        checkEqual(layout.actual, layout.expected, layout.what);
}

namespace {

DWORD word(const void* pointer) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(pointer)); }

} // namespace

void checkEntryPointsBeforeInitialization()
{
    HMODULE loaded = LoadLibraryA("ravidevi.dll");
    check(loaded != nullptr && loaded == GetModuleHandleA("ravidevi.dll"),
          "LoadLibraryA(\"ravidevi.dll\") finds the module that the host imports from");
    if (loaded == nullptr) return;

    rsmsim::reset();
    // A session that rsmTerminate must close although the library is not
    // initialized.
    HANDLE session = OpenNtmsSessionA(nullptr, "Early", 0);
    rsmsim::clearCalls();

    RsmSysInfo badVersion{};
    badVersion.version = 0;
    std::vector<unsigned char> scratch(4096, 0); // what a careless callee might read
    const DWORD any = word(scratch.data());
    RsmStatus status;
    const DWORD st = word(&status);

    struct Entry {
        const char* name;
        std::vector<DWORD> args;
        int expected;
        bool hasStatus;
        const char* funcName = "Interface DLL not initialized";
        DWORD location = 999;
    };
    const Entry entries[] = {
        {"rsmSysInitialize", {word(&badVersion), st}, 132, true, "rsmInitialize DLL version misma", 998},
        {"rsmTraceSet", {0, 0, 0}, 0, false},
        {"rsmTerminate", {word(session)}, 0, false},
        {"rsmLibInitialize", {any, any, any, st}, 132, true},
        {"rsmDismountAllDrives", {st}, 132, true},
        {"rsmBuildMediaPool", {any, any, any, st}, 132, true},
        {"rsmDestroyMediaPool", {any, any, st}, 132, true},
        {"rsmAllocateFromScratch", {any, 10, st}, 132, true},
        {"rsmGetSpecificVolser", {any, 10, st}, 132, true},
        {"rsmDelete", {any, any, any, st}, 132, true},
        {"rsmDeleteById", {any, any, st}, 132, true},
        {"rsmMountMedia", {any, 0, 10, st}, 132, true},
        {"rsmDismount", {any, any, st}, 132, true},
        {"rsmEjectMedia", {any, any, any, st}, 132, true},
        {"rsmQueryMedia", {any, any, any, any, st}, 132, true},
        {"rsmGetPData", {any, any, any, any, any, st}, 132, true},
        {"rsmUpdateRsmDB", {any, any, any, any, 4, any, st}, 132, true},
    };

    for (const auto& entry : entries) {
        std::string name = entry.name;
        FARPROC found = GetProcAddress(loaded, entry.name);
        check(found != nullptr, name + " is exported under its plain name");
        if (found == nullptr) continue;
        status = sentinelStatus();
        int popped = -1;
        int rc = hostCallMeasured(reinterpret_cast<const void*>(found), entry.args.data(),
                                  static_cast<int>(entry.args.size()), &popped);
        checkEqual(popped, 0, name + " is cdecl: the caller removes its arguments");
        checkEqual(rc, entry.expected, name + " before rsmSysInitialize returns " + std::to_string(entry.expected));
        if (entry.hasStatus)
            checkStatus(status, entry.funcName, 132, entry.location, name + " status before rsmSysInitialize");
        else
            checkStatusUntouched(status, name + " takes no status record");
    }

    auto made = rsmsim::calls();
    check(made.size() == 1 && made[0].op == rsmsim::Op::CloseNtmsSession && made[0].session == session,
          "before rsmSysInitialize only rsmTerminate calls RSM (CloseNtmsSession of its session)",
          std::to_string(made.size()) + " calls");
    check(rsmsim::openSessions().empty(), "rsmTerminate before rsmSysInitialize closed the session");
}

} // namespace host

// A host application that asks the operator, through the library's
// rsmEjectMedia, to take a volume out of its library, and then waits for
// the operator's answer as a storage server does before it counts the
// volume gone:
//
//   waiting_host VOLUME TIMEOUT_MS
//
// against the world that RSMSIM_WORLD names, with the configuration rsmhost
// uses (Pools / Server / Main, library LIB1).  It prints "waiting ID" once
// its request is submitted, then "answered RESULT" with what
// WaitForNtmsOperatorRequest returned, and exits 0; 3 and up when a call of
// the library failed first.
#include <ravidevi.h>

#include <rsmsim/control.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

RsmStatus fresh()
{
    RsmStatus status;
    std::memset(&status, 0, sizeof status);
    return status;
}

int RSM_CDECL ejectMessage(char* buffer, int, const char* volser, DWORD slot, const char* library)
{
    std::snprintf(buffer, 260, "Please remove volume %s from slot %lu of %s", volser, static_cast<unsigned long>(slot),
                  library);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: waiting_host VOLUME TIMEOUT_MS\n");
        return 2;
    }
    const std::string volume = argv[1];
    const DWORD timeout = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));

    RsmSysInfo info;
    std::memset(&info, 0, sizeof info);
    info.version = RSM_SYSINFO_VERSION;
    std::strcpy(info.TopPoolName, "Pools");
    std::strcpy(info.ApplName, "Server");
    std::strcpy(info.InstanceName, "Main");
    info.FormatMsgFn = ejectMessage;
    RsmStatus status = fresh();
    if (rsmSysInitialize(&info, &status) != RSM_SUCCESS) return 3;
    HANDLE session = nullptr;
    NTMS_GUID pool{};
    status = fresh();
    if (int code = rsmLibInitialize(&session, &pool, "LIB1", &status); code != RSM_SUCCESS) {
        std::printf("rsmLibInitialize answered %d\n", code);
        return 4;
    }
    status = fresh();
    if (int code = rsmEjectMedia(volume.c_str(), session, &pool, &status); code != RSM_SUCCESS) {
        std::printf("rsmEjectMedia answered %d (%s, rc %lu)\n", code, status.funcName,
                    static_cast<unsigned long>(status.rc));
        return 5;
    }
    // The library does not hand out the request's id: the newest request
    // about the volume is the one it submitted.
    NTMS_GUID request{};
    bool found = false;
    for (const auto& submitted : rsmsim::operatorRequests())
        if (submitted.text.find("volume " + volume + " ") != std::string::npos) {
            request = submitted.id;
            found = true;
        }
    if (!found) return 6;
    std::printf("waiting %s\n", rsmsim::idText(request).c_str());
    std::fflush(stdout);

    DWORD result = WaitForNtmsOperatorRequest(session, &request, timeout);
    std::printf("answered %lu\n", static_cast<unsigned long>(result));
    std::fflush(stdout);
    rsmTerminate(session);
    return 0;
}

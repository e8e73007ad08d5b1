// A host application that allocates and releases volumes through the
// library, over and over, against the world RSMSIM_WORLD names, and writes
// down every answer it got the moment it got it:
//
//   allocating_host ROUNDS FILE STOP
//
// until ROUNDS pairs are done or the file STOP exists.
// "A LMID PARTID" for an allocation answered, "R LMID" for a release
// answered, "E CALL CODE" for a call that answered an error.  The session
// is the one it opened at its start, kept for the whole run, as a storage
// server keeps it.
#include <ravidevi.h>

#include <rsmsim/control.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

RsmStatus fresh()
{
    RsmStatus status;
    std::memset(&status, 0, sizeof status);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    int rounds = std::atoi(argv[1]);
    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) return 2;
    std::setvbuf(out, nullptr, _IOLBF, 0);

    RsmSysInfo info;
    std::memset(&info, 0, sizeof info);
    info.version = RSM_SYSINFO_VERSION;
    std::strcpy(info.TopPoolName, "Pools");
    std::strcpy(info.ApplName, "Server");
    std::strcpy(info.InstanceName, "Main");
    RsmStatus status = fresh();
    if (rsmSysInitialize(&info, &status) != RSM_SUCCESS) return 3;
    HANDLE session = nullptr;
    NTMS_GUID pool{};
    status = fresh();
    int code = rsmLibInitialize(&session, &pool, "LIB1", &status);
    if (code != RSM_SUCCESS) {
        std::fprintf(out, "E rsmLibInitialize %d\n", code);
        return 4;
    }
    for (int round = 0; round < rounds; ++round) {
        if (std::FILE* stop = std::fopen(argv[3], "r")) {
            std::fclose(stop);
            break;
        }
        RsmExt ext;
        std::memset(&ext, 0, sizeof ext);
        ext.session = session;
        ext.mediaPool = pool;
        status = fresh();
        code = rsmAllocateFromScratch(&ext, 1000, &status);
        if (code != RSM_SUCCESS) {
            std::fprintf(out, "E rsmAllocateFromScratch %d %lu\n", code, static_cast<unsigned long>(status.rc));
            continue;
        }
        std::fprintf(out, "A %s %s\n", rsmsim::idText(ext.LMID).c_str(), rsmsim::idText(ext.partId).c_str());
        status = fresh();
        code = rsmDeleteById(&ext.LMID, session, &status);
        if (code != RSM_SUCCESS)
            std::fprintf(out, "E rsmDeleteById %d %lu\n", code, static_cast<unsigned long>(status.rc));
        else
            std::fprintf(out, "R %s\n", rsmsim::idText(ext.LMID).c_str());
    }
    rsmTerminate(session);
    std::fclose(out);
    return 0;
}

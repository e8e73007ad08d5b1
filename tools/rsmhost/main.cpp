// rsmhost: the host application's command line over the library and the
// RSM stand-in.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#include "ravidevi.h"
#include <rsmsim/control.h>

namespace {

void printCall(const char* call, int code, const RsmStatus& status)
{
    std::printf("%-20s -> %3d  status (\"%s\", rc %u, location %u)\n", call, code, status.funcName,
                static_cast<unsigned>(status.rc), static_cast<unsigned>(status.location));
}

int demo()
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("rsmhost-demo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string traceDir = dir.string() + "/";

    rsmTraceSet(traceDir.c_str(), 1, 1);
    std::printf("%-20s -> %3d\n", "rsmTraceSet", 0);

    RsmSysInfo info{};
    info.version = RSM_SYSINFO_VERSION;
    std::strcpy(info.TopPoolName, "Pools");
    std::strcpy(info.ApplName, "Server");
    std::strcpy(info.InstanceName, "Main");
    RsmStatus status{};
    int code = rsmSysInitialize(&info, &status);
    printCall("rsmSysInitialize", code, status);

    std::filesystem::path trace = dir / "rsmDllTrace.txt";
    std::printf("\ntrace file: %s\n", trace.c_str());
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) std::printf("  %s\n", line.c_str());
    return code == 0 ? 0 : 1;
}

void usage(std::FILE* out) { std::fprintf(out, "usage: rsmhost demo\n"); }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    std::string command = argv[1];
    if (command == "demo") return demo();
    if (command == "--help" || command == "-h") {
        usage(stdout);
        return 0;
    }
    usage(stderr);
    return 2;
}

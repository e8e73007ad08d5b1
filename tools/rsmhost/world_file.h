// The world file: the stand-in's whole state (its own JSON form) together
// with rsmhost's configuration and the ids of the volume obtained last.
//
//   {"format": "rsmhost world file", "version": 1,
//    "config": {"top": "Pools", "appl": "Server", "instance": "Main", "pool": "LIB1"},
//    "lastVolume": null or {"LMID": id, "PMID": id, "partId": id},
//    "world": {...}}
#pragma once

#include <rsmsim/platform.h>

#include <optional>
#include <string>

namespace rsmhost {

// The host application's configuration: TopPoolName, ApplName,
// InstanceName, and the library pool that commands open a session on.
struct Config {
    std::string top = "Pools";
    std::string appl = "Server";
    std::string instance = "Main";
    std::string pool = "LIB1";
};

// What is wrong with a configuration (a text too long for RsmSysInfo), or
// nothing.
std::optional<std::string> configProblem(const Config& config);

struct VolumeIds {
    NTMS_GUID lmid{};
    NTMS_GUID pmid{};
    NTMS_GUID partId{};
};

struct HostState {
    Config config;
    std::optional<VolumeIds> lastVolume;
};

// Puts the stand-in's embedded default world in place and the default host
// state into state.
void useDefaultWorld(HostState& state);

enum class Loaded { FromFile, NoFile, Refused };

// Reads path into the stand-in and state.  A missing file gives NoFile and
// leaves both alone; a file that cannot be read or does not validate gives
// Refused with error naming what is wrong, and nothing is changed.
Loaded loadWorldFile(const std::string& path, HostState& state, std::string& error);

// The world file's text for the stand-in's current world and state.
std::string worldFileText(const HostState& state);

// Writes the world file atomically: a temporary file in the same directory,
// flushed to disk, then renamed over path.  With RSMHOST_FAIL_BEFORE_RENAME=1
// in the environment the process ends with status 3 after the temporary
// file is written and before the rename (a testing aid).
bool saveWorldFile(const std::string& path, const HostState& state, std::string& error);

} // namespace rsmhost

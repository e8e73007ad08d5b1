// The world database that rsmhost works on (--world FILE): the stand-in's
// world, owned by its service (rsmsimd), and beside it rsmhost's own state:
// its configuration and the ids of the volume obtained last.  JSON is the
// human form, read and written whole only when asked (export, init-world
// --from):
//
//   {"format": "rsmhost world file", "version": 1,
//    "config": {"top": "Pools", "appl": "Server", "instance": "Main", "pool": "LIB1"},
//    "lastVolume": null or {"LMID": id, "PMID": id, "partId": id},
//    "world": {...}}
#pragma once

#include <rsmsim/platform.h>

#include <nlohmann/json.hpp>
#include <world_store.h>

#include <optional>
#include <string>

namespace rsmhost {

using Json = nlohmann::ordered_json;

// The host application's configuration: TopPoolName, ApplName,
// InstanceName, and the library pool that commands open a session on.
struct Config {
    std::string top = "Pools";
    std::string appl = "Server";
    std::string instance = "Main";
    std::string pool = "LIB1";

    bool operator==(const Config&) const = default;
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

// Points the stand-in at the world's service, starting it when none runs;
// a world named for the first time starts as the default world.
bool connectWorld(const std::string& path, std::string& error);

// rsmhost's state in the database; the defaults when none is stored.
bool readHostState(const std::string& path, HostState& state, std::string& error);
bool writeHostState(const std::string& path, const HostState& state, std::string& error);

// The stand-in's world as it is stored now, in its JSON form: one read of
// the database, no service involved.
bool readWorldDocument(const std::string& path, Json& world, std::string& error);

// Opens the world database at path, which must exist, for reading it.
bool openWorldStore(const std::string& path, rsmsim::store::WorldStore& store, std::string& error);

// The JSON form of a world file: the stand-in's world and rsmhost's state.
Json worldFileDocument(const Json& world, const HostState& state);

// Reads a world file's text (or a bare world of the stand-in) and checks it
// whole: the world is loaded into this process's stand-in, which must keep
// its world locally.  Refused, with the place named, when anything is
// wrong; never aborts.
bool readWorldFileText(const std::string& text, HostState& state, std::string& error);

// Makes path a database holding the world now in this process's stand-in
// and this state.  A service that runs on path is asked to end first;
// without force, an existing database is refused.
bool createWorldDatabase(const std::string& path, const HostState& state, bool force, std::string& error);

} // namespace rsmhost

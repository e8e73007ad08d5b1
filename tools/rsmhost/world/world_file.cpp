// The world database and the world file's JSON form.
#include "world/world_file.h"

#include "world/text.h"

#include <rsmsim/client.h>
#include <rsmsim/control.h>

#include <world_store.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace rsmhost {

namespace {

constexpr const char* kFormatName = "rsmhost world file";
constexpr int kFormatVersion = 1;

struct Refusal {
    std::string message;
};

[[noreturn]] void refuse(const std::string& where, const std::string& what) { throw Refusal{where + ": " + what}; }

// Members of an object, each taken once; unknown ones are refused.
void onlyMembers(const Json& object, const std::string& where, const std::set<std::string>& known)
{
    if (!object.is_object()) refuse(where, "must be an object");
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.count(it.key())) refuse(where + "." + it.key(), "unknown member");
    for (const auto& key : known)
        if (!object.contains(key)) refuse(where, "member \"" + key + "\" is missing");
}

std::string textAt(const Json& object, const std::string& where, const std::string& key)
{
    const Json& value = object.at(key);
    if (!value.is_string()) refuse(where + "." + key, "must be a text");
    auto bytes = utf8ToBytes(value.get<std::string>());
    if (!bytes) refuse(where + "." + key, "holds a character above U+00FF, which stands for no byte");
    return *bytes;
}

NTMS_GUID idAt(const Json& object, const std::string& where, const std::string& key)
{
    const Json& value = object.at(key);
    std::optional<NTMS_GUID> id = value.is_string() ? parseId(value.get<std::string>()) : std::nullopt;
    if (!id) refuse(where + "." + key, "must be an id such as \"{00000001-5253-000D-8052-534D53494D01}\"");
    return *id;
}

// config and lastVolume, as the world file and the database hold them.
HostState hostFromJson(const Json& host, const std::string& prefix)
{
    HostState state;
    const Json& config = host.at("config");
    std::string where = prefix + "config";
    onlyMembers(config, where, {"top", "appl", "instance", "pool"});
    state.config.top = textAt(config, where, "top");
    state.config.appl = textAt(config, where, "appl");
    state.config.instance = textAt(config, where, "instance");
    state.config.pool = textAt(config, where, "pool");
    if (auto problem = configProblem(state.config)) refuse(where, *problem);
    const Json& last = host.at("lastVolume");
    where = prefix + "lastVolume";
    if (!last.is_null()) {
        onlyMembers(last, where, {"LMID", "PMID", "partId"});
        state.lastVolume = VolumeIds{idAt(last, where, "LMID"), idAt(last, where, "PMID"), idAt(last, where, "partId")};
    }
    return state;
}

Json hostJson(const HostState& state)
{
    Json host;
    host["config"] = {{"top", bytesToUtf8(state.config.top)},
                      {"appl", bytesToUtf8(state.config.appl)},
                      {"instance", bytesToUtf8(state.config.instance)},
                      {"pool", bytesToUtf8(state.config.pool)}};
    if (state.lastVolume)
        host["lastVolume"] = {{"LMID", rsmsim::idText(state.lastVolume->lmid)},
                              {"PMID", rsmsim::idText(state.lastVolume->pmid)},
                              {"partId", rsmsim::idText(state.lastVolume->partId)}};
    else
        host["lastVolume"] = nullptr;
    return host;
}

bool openStore(const std::string& path, rsmsim::store::WorldStore& store, std::string& error)
{
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) {
        error = "no world at " + path;
        return false;
    }
    return store.open(path, false, error);
}

} // namespace

std::optional<std::string> configProblem(const Config& config)
{
    // The widths of RsmSysInfo's text fields, less the NUL.
    if (config.top.empty() || config.top.size() > 128) return "the top pool name takes 1 to 128 characters";
    if (config.appl.size() > 64) return "the application name takes at most 64 characters";
    if (config.instance.empty() || config.instance.size() > 257) return "the instance name takes 1 to 257 characters";
    if (config.pool.empty()) return "the library pool name must not be empty";
    return std::nullopt;
}

bool connectWorld(const std::string& path, std::string& error) { return rsmsim::useWorld(path, error); }

bool readHostState(const std::string& path, HostState& state, std::string& error)
{
    rsmsim::store::WorldStore store;
    Json host;
    if (!openStore(path, store, error) || !store.readHost(host, error)) return false;
    state = HostState{};
    if (host.is_null()) return true;
    try {
        state = hostFromJson(host, "host.");
        return true;
    } catch (const Refusal& r) {
        error = path + ": " + r.message;
    } catch (const Json::exception& e) {
        error = path + ": host: " + e.what();
    }
    return false;
}

bool writeHostState(const std::string& path, const HostState& state, std::string& error)
{
    rsmsim::store::WorldStore store;
    return openStore(path, store, error) && store.writeHost(hostJson(state), error);
}

bool openWorldStore(const std::string& path, rsmsim::store::WorldStore& store, std::string& error)
{
    return openStore(path, store, error);
}

bool readWorldDocument(const std::string& path, Json& world, std::string& error)
{
    rsmsim::store::WorldStore store;
    if (openStore(path, store, error) && store.readWorld(world, error)) return true;
    error = path + ": " + error;
    return false;
}

Json worldFileDocument(const Json& world, const HostState& state)
{
    Json doc;
    doc["format"] = kFormatName;
    doc["version"] = kFormatVersion;
    Json host = hostJson(state);
    doc["config"] = host["config"];
    doc["lastVolume"] = host["lastVolume"];
    doc["world"] = world;
    return doc;
}

namespace {

// The file's own members around the world: its format, version and
// rsmhost's state.  Throws Refusal.
HostState envelopeOf(const Json& doc)
{
    onlyMembers(doc, "document", {"format", "version", "config", "lastVolume", "world"});
    if (doc.at("format") != kFormatName) refuse("format", std::string("must be \"") + kFormatName + "\"");
    if (!doc.at("version").is_number_unsigned() || doc.at("version").get<std::uint64_t>() != kFormatVersion)
        refuse("version", "must be " + std::to_string(kFormatVersion));
    return hostFromJson(doc, "");
}

bool isBareWorld(const Json& doc) { return doc.contains("format") && doc["format"] == "rsmsim world"; }

// The text read in one pass, its world streamed into the stand-in: true
// when that took it, with the state set or error saying what is wrong
// around the world (done when error is set).
bool readInOnePass(const std::string& text, HostState& state, std::string& error)
{
    std::string rest;
    if (!rsmsim::loadWorldOfFile(text, rest)) return false;
    Json doc = Json::parse(rest, nullptr, false);
    if (!doc.is_object()) return false;
    if (isBareWorld(doc)) {
        state = HostState{};
        return true;
    }
    doc["world"] = nullptr; // read already; it stands in for the member
    try {
        state = envelopeOf(doc);
    } catch (const Refusal& r) {
        error = r.message;
    } catch (const Json::exception& e) {
        error = std::string("document: ") + e.what();
    }
    return true;
}

} // namespace

bool readWorldFileText(const std::string& text, HostState& state, std::string& error)
{
    // A file as export writes it is read in one pass; anything else, a
    // fault in it among them, is read whole below, which names the fault.
    error.clear();
    if (readInOnePass(text, state, error)) return error.empty();
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::exception&) {
        // The stand-in's own reader names the place of what is wrong, down
        // to a number beyond a double's range.
        rsmsim::loadWorld(text, error);
        error = "not JSON: " + error;
        return false;
    }
    try {
        if (!doc.is_object()) refuse("document", "must be an object");
        if (isBareWorld(doc)) {
            // A bare world of the stand-in, with rsmhost's defaults.
            state = HostState{};
            if (!rsmsim::loadWorld(doc.dump(), error)) return false;
            return true;
        }
        HostState read = envelopeOf(doc);
        std::string worldError;
        if (!rsmsim::loadWorld(doc.at("world").dump(), worldError)) refuse("world", worldError);
        state = read;
        return true;
    } catch (const Refusal& r) {
        // "world: drives[1].id: ..." reads as "world.drives[1].id: ...", and
        // "world: document: ..." (of the world's own members) as "world: ...".
        error = r.message;
        if (error.rfind("world: document: ", 0) == 0)
            error = "world: " + error.substr(17);
        else if (error.rfind("world: ", 0) == 0)
            error = "world." + error.substr(7);
    }
    return false;
}

bool createWorldDatabase(const std::string& path, const HostState& state, bool force, std::string& error)
{
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored)) {
        if (!force) {
            error = path + " exists; init-world --force replaces it";
            return false;
        }
        if (!rsmsim::stopWorldService(path, error)) return false;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::string file = path + suffix;
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
                error = "cannot remove " + file + ": " + std::strerror(errno);
                return false;
            }
        }
    }
    // The records straight from the model: no text of the world made and read again.
    rsmsim::WorldRecords world = rsmsim::saveWorldRecords();
    std::vector<rsmsim::store::EncodedRecord> records;
    records.reserve(world.records.size());
    for (auto& record : world.records)
        records.push_back({record.kind, std::move(record.id), std::move(record.body)});
    world.records = {};
    rsmsim::store::WorldStore store;
    return store.open(path, true, error) && store.replaceWorld(world.header, records, error) &&
           store.writeHost(hostJson(state), error);
}

} // namespace rsmhost

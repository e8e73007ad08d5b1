// The starting world of a process.  A host application that links the
// stand-in knows nothing of its control API, so the world it works on is
// named in the environment: RSMSIM_WORLD holds the path of a world file as
// `rsmhost init-world` writes it (its "world" member is the world), or of
// the stand-in's own JSON form of a world.  It is read once, at the first
// RSM operation, within that call.  A file that cannot be read or does not
// validate is reported on stderr and the process starts with an empty
// world, as it does without the variable: a host then sees the pools it
// asks for missing, never a crash.
#include "form/startup_world.h"

#include "form/named_world.h"

#include "model/model.h"

#if RSMSIM_WORLD_JSON
#include <nlohmann/json.hpp>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace rsmsim::detail {

namespace {

bool settled = false;

[[maybe_unused]] constexpr const char* kNoJson =
    "this build of the stand-in reads no world files (it was built without nlohmann-json)";

bool readWhole(const char* path, std::string& text, std::string& error)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) error = "cannot read the file";
    return !failed;
}

// The world member of a world file, or the text itself when it is a world.
bool worldText(const std::string& text, std::string& world, std::string& where, std::string& error)
{
#if RSMSIM_WORLD_JSON
    using Json = nlohmann::ordered_json;
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        error = "not JSON";
        return false;
    }
    const Json* format = doc.is_object() && doc.contains("format") ? &doc["format"] : nullptr;
    if (format && *format == "rsmhost world file" && doc.contains("world")) {
        world = doc["world"].dump();
        where = "world.";
        return true;
    }
    if (format && *format == "rsmsim world") {
        world = text;
        return true;
    }
    error = "neither a world file (format \"rsmhost world file\") nor a world (format \"rsmsim world\")";
    return false;
#else
    (void)text;
    (void)world;
    (void)where;
    error = kNoJson;
    return false;
#endif
}

void loadStartupWorld(const char* path)
{
    std::string text;
    std::string world;
    std::string where;
    std::string error;
#if !RSMSIM_WORLD_JSON
    std::fprintf(stderr, "rsmsim: RSMSIM_WORLD=%s: %s; starting with an empty world\n", path, kNoJson);
    std::fflush(stderr);
    return;
#endif
    try {
        if (!readWhole(path, text, error) || !worldText(text, world, where, error))
            where.clear();
        else if (loadWorldHeld(world, error))
            return;
    } catch (const std::exception& e) {
        where.clear();
        error = e.what();
    }
    std::fprintf(stderr, "rsmsim: RSMSIM_WORLD=%s: %s%s; starting with an empty world\n", path, where.c_str(),
                 error.c_str());
    std::fflush(stderr);
}

} // namespace

void serveStartupWorld()
{
    if (settled) return;
    settled = true;
    const char* path = std::getenv("RSMSIM_WORLD");
    if (path && *path && client::namesJsonFile(path)) {
        loadStartupWorld(path);
    } else if ((!path || !*path) && world().libraries.empty()) {
        // A host that finds no world would see every pool missing; it is
        // told why once, rather than left to guess from the codes.
        std::fprintf(stderr, "rsmsim: RSMSIM_WORLD is not set: this process works on an empty world of its own "
                             "(no library, no pool); RSMSIM_WORLD=FILE names a world\n");
        std::fflush(stderr);
    }
}

void settleStartupWorld() { settled = true; }

} // namespace rsmsim::detail

// `init-world`: the world database made afresh, from the default world, a
// world of a chosen size, or a JSON file that export wrote.
#include "commands/handlers.h"
#include "commands/sized_world.h"

#include "cli/progress.h"

#include <rsmsim/client.h>
#include <rsmsim/control.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace rsmhost {

namespace {

// Room past the end of a world file's text read into memory (the padding
// of the one-pass reader's parser).
constexpr size_t kTextRoom = 64;

DWORD count(const Invocation& invocation, const char* option, DWORD fallback)
{
    return invocation.has(option) ? *parseDword(invocation.options.at(option)) : fallback;
}

} // namespace

// Builds the world in this process, then stores it whole.
int runInitWorld(Run& run)
{
    const Invocation& invocation = run.invocation;
    Progress progress("init-world: making " + invocation.world, !invocation.json && !invocation.quiet);
    rsmsim::useLocalWorld();
    HostState state;
    std::string what;
    if (invocation.has("--from")) {
        if (invocation.has("--cartridges") || invocation.has("--slots") || invocation.has("--drives")) {
            complain("init-world takes --from or a size (--cartridges, --slots, --drives), not both");
            return kExitUsage;
        }
        const std::string& from = invocation.options.at("--from");
        std::string text;
        if (from == "-") {
            std::ostringstream in;
            in << std::cin.rdbuf(); // export - | init-world --from -
            text = std::move(in).str();
            text.reserve(text.size() + kTextRoom);
        } else {
            std::ifstream in(from, std::ios::binary | std::ios::ate);
            if (!in) {
                int why = errno;
                complain("cannot read " + from + ": " + std::strerror(why));
                return why == ENOENT ? kExitNotFound : kExitWorldRefused;
            }
            // Read in one piece: a large world's text is copied no more.
            // The room left past its end lets the one-pass reader parse it
            // where it lies.
            std::streamoff size = in.tellg();
            in.seekg(0);
            if (size > 0) {
                text.reserve(static_cast<size_t>(size) + kTextRoom);
                text.resize(static_cast<size_t>(size));
                in.read(text.data(), size);
                text.resize(static_cast<size_t>(in.gcount()));
            }
        }
        std::string error;
        if (!readWorldFileText(text, state, error)) {
            complain(from + ": " + error);
            return kExitWorldRefused;
        }
        what = "the world of " + from;
    } else if (invocation.has("--cartridges") || invocation.has("--slots") || invocation.has("--drives")) {
        DWORD cartridges = count(invocation, "--cartridges", 12);
        buildSizedWorld(cartridges, count(invocation, "--slots", std::max<DWORD>(20, cartridges)),
                        count(invocation, "--drives", 4));
        what = "a world of " + std::to_string(cartridges) + " cartridges";
    } else {
        rsmsim::reset();
        rsmsim::buildDefaultWorld();
        what = "the default world";
    }
    state.config = effectiveConfig(state.config, invocation);
    std::string error;
    std::error_code ignored;
    if (!invocation.has("--force") && std::filesystem::exists(invocation.world, ignored)) {
        complain(invocation.world + " exists; init-world --force replaces it");
        return kExitWorldRefused;
    }
    if (!createWorldDatabase(invocation.world, state, invocation.has("--force"), error)) {
        complain(error);
        return kExitWorldUnwritable;
    }
    run.out.text("wrote " + what + " to " + invocation.world);
    run.out.result()["world"] = invocation.world;
    return kExitSuccess;
}

} // namespace rsmhost

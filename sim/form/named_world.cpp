// Which world the environment names, and where it lives: RSMSIM_WORLD names
// a world database that the world's service keeps, or a JSON file that the
// process reads at its start (form/startup_world.cpp).
#include "form/named_world.h"

#include <cstdlib>
#include <cstring>

namespace rsmsim::client {

bool namesJsonFile(const char* path)
{
    size_t length = std::strlen(path);
    return length >= 5 && std::strcmp(path + length - 5, ".json") == 0;
}

std::string namedServiceWorld()
{
    const char* named = std::getenv("RSMSIM_WORLD");
    if (!named || !*named || namesJsonFile(named)) return std::string();
    return named;
}

} // namespace rsmsim::client

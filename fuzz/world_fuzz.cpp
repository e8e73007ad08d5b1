// Any text handed to the world's loader: it is refused with a message, or
// read; a world it read writes out as a text that it reads again as the
// same world; a text read in one pass is read alike whole.  It never ends
// the process.
#include <rsmsim/client.h>
#include <rsmsim/control.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    rsmsim::useLocalWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    // The one-pass reading of world files takes a text only when the whole
    // reading takes it too, as the same world.
    std::string rest;
    if (rsmsim::loadWorldOfFile(text, rest)) {
        std::string streamed = rsmsim::saveWorld();
        rsmsim::reset();
        if (!rsmsim::loadWorld(text, error) || rsmsim::saveWorld() != streamed) {
            std::fprintf(stderr, "a world read in one pass is not the world read whole: %s\n", error.c_str());
            std::abort();
        }
    }
    if (!rsmsim::loadWorld(text, error)) {
        if (error.empty()) {
            std::fprintf(stderr, "refused without a message\n");
            std::abort();
        }
        return 0;
    }
    std::string saved = rsmsim::saveWorld();
    if (!rsmsim::loadWorld(saved, error) || rsmsim::saveWorld() != saved) {
        std::fprintf(stderr, "a world read does not read back: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

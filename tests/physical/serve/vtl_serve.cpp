// vtl_serve: a virtual tape library for a script.  Starts one (2 drives,
// 1 import/export port, 8 slots, 6 tapes), prints its URLs, one a line
// ("changer URL", "drive N URL"), and takes it down when its standard
// input closes.  Exit 77 when it cannot run here at all (tgt missing, not
// root), 1 when it failed to start.
#include "support/virtual_tape_library.h"

#include <cstdio>

int main()
{
    using rsmsim::physical::testing::VirtualTapeLibrary;
    std::string whyNot;
    bool unavailable = false;
    auto vtl = VirtualTapeLibrary::start({}, whyNot, unavailable);
    if (!vtl) {
        std::fprintf(stderr, "vtl_serve: %s\n", whyNot.c_str());
        return unavailable ? 77 : 1;
    }
    std::printf("changer %s\n", vtl->changerUrl().c_str());
    for (int i = 0; i < 2; ++i)
        std::printf("drive %d %s\n", i, vtl->driveUrl(i).c_str());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

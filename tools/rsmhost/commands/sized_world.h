// Worlds of a chosen size, for tests and benchmarks.
#pragma once

#include <rsmsim/platform.h>

namespace rsmhost {

// Puts in the stand-in (which keeps its world locally) one ready online
// library LIB1 offering the media type LTO, with drives \\.\Tape0 on, slots
// 1 to slots, and cartridges with bar codes VRX001 on (as many digits as
// the count needs) and sequence numbers 0001 on, in slots 1 to cartridges
// as far as there are slots, all in Free\LTO.
void buildSizedWorld(DWORD cartridges, DWORD slots, DWORD drives);

} // namespace rsmhost

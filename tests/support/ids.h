// Ids for the library's and the stand-in's tests alike.
#pragma once

#include <cstring>

#include <rsmsim/control.h>

// An id filled with one byte value, to see whether a call wrote it.
inline NTMS_GUID filledId(unsigned char value)
{
    NTMS_GUID id;
    std::memset(&id, value, sizeof id);
    return id;
}

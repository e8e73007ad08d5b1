/*
 * Joins parent, one backslash and name, handing rsmJoinText's result straight back.
 */
#include "frame/pool_path.h"

#include "frame/text.h"

int rsmComposePoolPath(char* path, size_t size, const char* parent, const char* name)
{
    const char* const parts[] = {parent, "\\", name};
    return rsmJoinText(path, size, parts, sizeof parts / sizeof parts[0]);
}

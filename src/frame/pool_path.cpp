#include "frame/pool_path.h"

#include "frame/text.h"

int rsmComposePoolPath(char* path, size_t size, const char* parent, const char* name)
{
    return rsmFormatText(path, size, "%s\\%s", parent, name);
}

#include "frame/text.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static char rsmFoldAsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

int rsmTextEqualNoCase(const char* a, size_t aWidth, const char* b, size_t bWidth)
{
    size_t i = 0;
    for (;; i++) {
        char ca = i < aWidth ? a[i] : '\0';
        char cb = i < bWidth ? b[i] : '\0';
        if (rsmFoldAsciiUpper(ca) != rsmFoldAsciiUpper(cb)) return 0;
        if (ca == '\0') return 1;
    }
}

int rsmJoinText(char* dst, size_t dstSize, const char* const* parts, size_t count)
{
    if (dstSize == 0) return -1;
    size_t used = 0;
    for (size_t i = 0; i < count; i++) {
        size_t room = dstSize - 1 - used;
        size_t length = rsmTextLength(parts[i], room + 1);
        if (length > room) {
            memcpy(dst + used, parts[i], room);
            dst[dstSize - 1] = '\0';
            return -1;
        }
        memcpy(dst + used, parts[i], length);
        used += length;
    }
    dst[used] = '\0';
    return 0;
}

int rsmFormatText(char* dst, size_t dstSize, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int written = vsnprintf(dst, dstSize, format, args);
    va_end(args);
    return (written >= 0 && (size_t)written < dstSize) ? 0 : -1;
}

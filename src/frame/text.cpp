#include "frame/text.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static char rsmFoldAsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

int rsmTextEqualNoCase(const char* a, size_t aWidth, const char* b, size_t bWidth)
{
    size_t width = aWidth < bWidth ? aWidth : bWidth;
    for (size_t i = 0; i < width; i++) {
        char ca = a[i];
        char cb = b[i];
        /* Folding is needed only where the bytes differ. */
        if (ca != cb && rsmFoldAsciiUpper(ca) != rsmFoldAsciiUpper(cb)) return 0;
        if (ca == '\0') return 1;
    }
    /* The narrower text ends at its width; the wider one must end there too
     * (no byte but NUL folds to NUL). */
    if (aWidth > width) return a[width] == '\0';
    if (bWidth > width) return b[width] == '\0';
    return 1;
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

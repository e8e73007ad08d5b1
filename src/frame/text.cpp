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
    /* Byte by byte: the parts are names of a few characters, for which a
     * length and a copy call each cost more than the copying. */
    size_t used = 0;
    size_t last = dstSize - 1;
    for (size_t i = 0; i < count; i++) {
        for (const char* p = parts[i]; *p != '\0'; p++) {
            if (used == last) {
                dst[last] = '\0';
                return -1;
            }
            dst[used++] = *p;
        }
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

/* Bounded text handling shared by every part of the library. */
#ifndef RAVIDEVI_FRAME_TEXT_H
#define RAVIDEVI_FRAME_TEXT_H

#include <stddef.h>

/* Compares two texts, ignoring the case of the letters A to Z only.  Each
 * text ends at its NUL or after its width, whichever comes first, so a
 * field that RSM filled to its last byte is never read past. */
int rsmTextEqualNoCase(const char* a, size_t aWidth, const char* b, size_t bWidth);

/* Copies src with its NUL into dst when it fits dstSize; returns 0.  When
 * it does not fit, copies as much as fits with a NUL and returns -1. */
int rsmCopyText(char* dst, size_t dstSize, const char* src);

/* snprintf that reports a cut: 0 when the whole text fit, -1 otherwise
 * (dst then holds the cut text with its NUL). */
int rsmFormatText(char* dst, size_t dstSize, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#endif

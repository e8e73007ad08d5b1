/* Bounded text handling shared by every part of the library. */
#ifndef RAVIDEVI_FRAME_TEXT_H
#define RAVIDEVI_FRAME_TEXT_H

#include <stddef.h>
#include <string.h>

/* strnlen, in a form that the compiler evaluates for a literal, so that
 * status names and other fixed texts are copied with known lengths. */
static inline size_t rsmTextLength(const char* text, size_t limit)
{
#if defined(__GNUC__)
    return __builtin_strnlen(text, limit);
#else
    return strnlen(text, limit);
#endif
}

/* Compares two texts, ignoring the case of the letters A to Z only.  Each
 * text ends at its NUL or after its width, whichever comes first, so a
 * field that RSM filled to its last byte is never read past. */
int rsmTextEqualNoCase(const char* a, size_t aWidth, const char* b, size_t bWidth);

/* Copies as much of src as fits dstSize with a NUL (nothing when dstSize
 * is 0) and returns the length of the text dst then holds, so that a
 * caller that reports it does not read the copy again.  Inline, as the
 * steps copy a field or two each. */
static inline size_t rsmCopyText(char* dst, size_t dstSize, const char* src)
{
    if (dstSize == 0) return 0;
    size_t length = rsmTextLength(src, dstSize);
    if (length == dstSize) length = dstSize - 1;
    memcpy(dst, src, length);
    dst[length] = '\0';
    return length;
}

/* Joins count texts, in order, into dst, which has room for dstSize bytes:
 * the text that snprintf with one "%s" for each would write, without its
 * format to interpret.  Returns 0 when the whole text fit, -1 otherwise
 * (dst then holds the cut text with its NUL). */
int rsmJoinText(char* dst, size_t dstSize, const char* const* parts, size_t count);

/* snprintf that reports a cut: 0 when the whole text fit, -1 otherwise
 * (dst then holds the cut text with its NUL). */
int rsmFormatText(char* dst, size_t dstSize, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#endif

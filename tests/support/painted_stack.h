// Stack painting: the library's locals start as whatever the stack held, and
// a fresh test process's stack is mostly zeros.  Painting it with a pattern
// first makes a local that the library leaves unset show.
#pragma once

#include <cstddef>

// The byte that a painted stack holds.
inline constexpr unsigned char kStackPaint = 0x5A;

// Fills the stack below the caller with kStackPaint, deep enough for any
// entry point's frames.  Every call of an entry point from the library's
// tests goes through it first (painted_calls.cpp).
void paintStack();

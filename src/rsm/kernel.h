/* The kernel services that the library's steps use, apart from those of the
 * trace log.  Like the RSM operations, they are called from src/rsm only, so
 * that the library's reach into the platform is all in one place. */
#ifndef RAVIDEVI_RSM_KERNEL_H
#define RAVIDEVI_RSM_KERNEL_H

#include "rsm/rsm.h"

/* A zero-filled block from the process's local heap, or null. */
void* rsmLocalAlloc(SIZE_T bytes);
/* Gives back a block that rsmLocalAlloc handed out. */
void rsmLocalFree(void* block);

void rsmSleep(DWORD milliseconds);

/* Loads a module by name; null when it cannot be loaded. */
HMODULE rsmLoadModule(const char* name);
void rsmFreeModule(HMODULE module);

/* RSM's wide operator request in a loaded module, or null when the module
 * does not offer it. */
RsmSubmitOperatorRequestWFn rsmFindWideOperatorRequest(HMODULE module);

/* Converts text from the system's ANSI code page into wide characters,
 * with its NUL, into room for capacity characters.  Returns the number of
 * characters written, or 0 when the conversion fails. */
int rsmAnsiToWide(const char* text, WCHAR* wide, int capacity);

#endif

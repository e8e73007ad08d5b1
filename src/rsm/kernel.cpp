/*
 * Thin wrappers that pass each request straight to one Win32 service and hand its answer back.
 */
#include "rsm/kernel.h"

void* rsmLocalAlloc(SIZE_T bytes) { return LocalAlloc(LPTR, bytes); }

void rsmLocalFree(void* block) { LocalFree((HLOCAL)block); }

void rsmSleep(DWORD milliseconds) { Sleep(milliseconds); }

HMODULE rsmLoadModule(const char* name) { return LoadLibraryA(name); }

void rsmFreeModule(HMODULE module) { FreeLibrary(module); }

RsmSubmitOperatorRequestWFn rsmFindWideOperatorRequest(HMODULE module)
{
    FARPROC entry = GetProcAddress(module, "SubmitNtmsOperatorRequestW");
    // The step through a plain function pointer type keeps compilers from warning about a cast
    // between unlike signatures.
    return (RsmSubmitOperatorRequestWFn)(void (*)(void))entry;
}

int rsmAnsiToWide(const char* text, WCHAR* wide, int capacity)
{
    // Length -1 makes the count include the NUL: "AB" gives 3.
    return MultiByteToWideChar(GetACP(), 0, text, -1, wide, capacity);
}

/* Prints a DLL's version resource as Windows reads it:
 *   version_info.exe FILE.dll
 * one line each for the fixed file and product versions and the strings
 * FileVersion, ProductVersion and ProductName; exits nonzero when the file
 * has no version resource. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static void printString(void* data, const char* name)
{
    char path[128];
    char* value = NULL;
    UINT length = 0;
    snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
    if (VerQueryValueA(data, path, (void**)&value, &length) && length > 0)
        printf("%s %s\n", name, value);
    else
        printf("%s missing\n", name);
}

int main(int argc, char** argv)
{
    DWORD handle = 0;
    DWORD size;
    void* data;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;

    if (argc != 2) return 2;
    size = GetFileVersionInfoSizeA(argv[1], &handle);
    if (size == 0) {
        printf("%s has no version resource\n", argv[1]);
        return 1;
    }
    data = malloc(size);
    if (!data || !GetFileVersionInfoA(argv[1], 0, size, data)) return 1;
    if (!VerQueryValueA(data, "\\", (void**)&fixed, &length) || length < sizeof *fixed) return 1;
    printf("fixed file version %lu.%lu.%lu.%lu\n", (unsigned long)HIWORD(fixed->dwFileVersionMS),
           (unsigned long)LOWORD(fixed->dwFileVersionMS), (unsigned long)HIWORD(fixed->dwFileVersionLS),
           (unsigned long)LOWORD(fixed->dwFileVersionLS));
    printf("fixed product version %lu.%lu.%lu.%lu\n", (unsigned long)HIWORD(fixed->dwProductVersionMS),
           (unsigned long)LOWORD(fixed->dwProductVersionMS), (unsigned long)HIWORD(fixed->dwProductVersionLS),
           (unsigned long)LOWORD(fixed->dwProductVersionLS));
    printString(data, "FileVersion");
    printString(data, "ProductVersion");
    printString(data, "ProductName");
    free(data);
    return 0;
}

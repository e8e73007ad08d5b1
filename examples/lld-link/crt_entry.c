/* The console entry point that a C runtime's start-up code provides: the
 * MSVC-style link of the example host has no such runtime, so it takes
 * its arguments from msvcrt.dll and calls main. */
typedef struct {
    int newMode;
} StartupInfo;

int main(void);
extern int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int expandWildcards, StartupInfo* info);
extern void __cdecl exit(int status);

void __cdecl mainCRTStartup(void)
{
    int argc = 0;
    char** argv = 0;
    char** env = 0;
    StartupInfo info = {0};
    __getmainargs(&argc, &argv, &env, 0, &info);
    exit(main());
}

/* Called at the start of main by clang for this target, where it runs the
 * static constructors; a C program has none. */
void __cdecl __main(void) {}

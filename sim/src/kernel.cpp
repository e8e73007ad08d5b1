// The Windows kernel services that the library uses, for builds without
// Windows: a recursive unnamed mutex, thread ids, the local time, Sleep, the
// per-thread last error, the local heap, module loading (enough to find the
// wide operator request) and the ANSI to wide conversion.
#include "kernel.h"

#include <rsmsim/control.h>

#include <atomic>
#include <condition_variable>
#include <vector>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <sys/syscall.h>

namespace {

// Answers the Win32 calls from the C++ library and the host system, with switches that let a test
// steer the outcome. The setters write one shared KernelState under its lock, and the exported
// functions that depend on a switch read it at each call, so a change counts from the next call
// on. Mutex handles are heap objects with a guard of their own, the last error is kept per thread,
// and the block and module counts are atomics outside the lock. resetKernel restores the switches,
// logs and counts between runs.
struct KernelMutex {
    std::mutex guard; // protects owner and depth
    std::condition_variable_any freed;
    DWORD owner = 0;
    // How often the owner has taken the mutex and not yet released it; 0 means free.
    unsigned depth = 0;
};

// Shared by the whole process and used under lock. clock and threadId count only while their fixed
// flag is set, so a reset clears the flags and leaves the values.
struct KernelState {
    std::mutex lock;
    std::vector<DWORD> sleeps;
    bool realSleep = false;
    bool fixedClock = false;
    SYSTEMTIME clock{};
    bool fixedThread = false;
    DWORD threadId = 0;
    unsigned allocFailAt = 0; // counts down; the call that brings it to 0 fails
    bool wideEntry = true;
    bool moduleLoadable = true;
    UINT codePage = 1252;
    std::vector<rsmsim::Conversion> conversions;
    unsigned conversionFailAt = 0; // counts down like allocFailAt
};

// Built on first use, so it is ready even for a call made during static initialization.
KernelState& state()
{
    static KernelState s;
    return s;
}

std::atomic<long> liveBlocks{0};
std::atomic<unsigned> liveModules{0};
thread_local DWORD lastError = 0;

// The real thread id, untouched by setThreadId. Mutex ownership relies on it: with a fixed id, two
// threads would pass for the same owner.
DWORD osThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

// The one module that LoadLibraryA knows.
int ntmsapiModuleTag;

bool sameNameNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
    // The loop stops at the end of the shorter name; the names are equal only if both ended there.
    return *a == *b;
}

} // namespace

namespace rsmsim::detail {

void resetKernel()
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.sleeps.clear();
    s.realSleep = false;
    s.fixedClock = false;
    s.fixedThread = false;
    s.allocFailAt = 0;
    s.wideEntry = true;
    s.moduleLoadable = true;
    s.codePage = 1252;
    s.conversions.clear();
    s.conversionFailAt = 0;
    // The counts restart without freeing anything, so blocks and modules must be given back before
    // a reset: a LocalFree after it would count down to -1.
    liveBlocks = 0;
    liveModules = 0;
}

bool wideEntryPresent()
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.wideEntry;
}

} // namespace rsmsim::detail

namespace rsmsim {

long liveLocalAllocs() { return liveBlocks.load(); }
unsigned loadedModules() { return liveModules.load(); }

std::vector<DWORD> sleeps()
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.sleeps;
}

void setRealSleep(bool real)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.realSleep = real;
}

void setClock(const SYSTEMTIME& time)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.fixedClock = true;
    s.clock = time;
}

void setThreadId(DWORD id)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.fixedThread = true;
    s.threadId = id;
}

// 1 fails the next LocalAlloc, 3 lets two through first, and 0 cancels a pending failure. It fires
// once.
void failLocalAlloc(unsigned nth)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.allocFailAt = nth;
}

void setModuleLoadable(bool loadable)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.moduleLoadable = loadable;
}

std::vector<Conversion> conversions()
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.conversions;
}

void failConversion(unsigned nth)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.conversionFailAt = nth;
}

void setWideEntryPresent(bool present)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.wideEntry = present;
}

void setCodePage(UINT codePage)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.codePage = codePage;
}

} // namespace rsmsim

extern "C" {

// The name and the security attributes are ignored: each call makes a separate mutex, which
// CloseHandle deletes.
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR)
{
    auto* mutex = new KernelMutex;
    if (initialOwner) {
        // No guard is needed, as no other thread has the handle yet.
        mutex->owner = osThreadId();
        mutex->depth = 1;
    }
    return mutex;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    auto* mutex = static_cast<KernelMutex*>(handle);
    DWORD self = osThreadId();
    std::unique_lock<std::mutex> hold(mutex->guard);
    // The owner may take the mutex again without blocking, and must release it once for each time
    // taken.
    if (mutex->depth > 0 && mutex->owner == self) {
        ++mutex->depth;
        return WAIT_OBJECT_0;
    }
    // The depth is checked again after each wake-up, because another thread may have taken the
    // mutex between the notify and this thread's return.
    mutex->freed.wait(hold, [&] { return mutex->depth == 0; });
    mutex->owner = self;
    mutex->depth = 1;
    return WAIT_OBJECT_0;
}

BOOL WINAPI ReleaseMutex(HANDLE handle)
{
    auto* mutex = static_cast<KernelMutex*>(handle);
    if (mutex == nullptr) return FALSE;
    std::lock_guard<std::mutex> hold(mutex->guard);
    if (mutex->depth == 0 || mutex->owner != osThreadId()) return FALSE;
    // Only the release that matches the first wait frees the mutex. One waiter is woken, since
    // only one can take it.
    if (--mutex->depth == 0) {
        mutex->owner = 0;
        mutex->freed.notify_one();
    }
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<KernelMutex*>(handle);
    return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.fixedThread ? s.threadId : osThreadId();
}

void WINAPI GetLocalTime(LPSYSTEMTIME time)
{
    auto& s = state();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.fixedClock) {
            *time = s.clock;
            return;
        }
    }
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same instant as the seconds, so both parts belong together. For 1,234 ms
    // since the epoch this gives 234.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    time->wYear = static_cast<WORD>(local.tm_year + 1900);
    time->wMonth = static_cast<WORD>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time->wDay = static_cast<WORD>(local.tm_mday);
    time->wHour = static_cast<WORD>(local.tm_hour);
    time->wMinute = static_cast<WORD>(local.tm_min);
    time->wSecond = static_cast<WORD>(local.tm_sec);
    time->wMilliseconds = static_cast<WORD>(millis);
}

void WINAPI Sleep(DWORD milliseconds)
{
    bool real;
    {
        auto& s = state();
        std::lock_guard<std::mutex> hold(s.lock);
        // Logged whether or not the thread really pauses, so a test can check the waits without
        // spending the time.
        s.sleeps.push_back(milliseconds);
        real = s.realSleep;
    }
    // The pause comes after the lock is released; otherwise the other kernel calls would block for
    // its whole length.
    if (real) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD WINAPI GetLastError(void) { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes)
{
    {
        auto& s = state();
        std::lock_guard<std::mutex> hold(s.lock);
        // With a start value of 2, the first call counts down to 1 and succeeds, the second
        // reaches 0 and fails, and later calls skip the countdown.
        if (s.allocFailAt > 0 && --s.allocFailAt == 0) {
            lastError = ERROR_NOT_ENOUGH_MEMORY;
            return nullptr;
        }
    }
    // A request for 0 bytes gets 1, since malloc and calloc may answer null for 0 and that would
    // read as out of memory.
    void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (block == nullptr) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    ++liveBlocks;
    return block;
}

HLOCAL WINAPI LocalFree(HLOCAL memory)
{
    // Freeing null does nothing and must not lower the block count. A null return means success.
    if (memory == nullptr) return nullptr;
    std::free(memory);
    --liveBlocks;
    return nullptr;
}

HMODULE WINAPI LoadLibraryA(LPCSTR fileName)
{
    bool loadable = true;
    {
        auto& s = state();
        std::lock_guard<std::mutex> hold(s.lock);
        loadable = s.moduleLoadable;
    }
    // The name is accepted in either case, with or without its extension. The tag's address then
    // serves as the module handle.
    if (!loadable || fileName == nullptr ||
        !(sameNameNoCase(fileName, "NTMSAPI.DLL") || sameNameNoCase(fileName, "NTMSAPI"))) {
        lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    // Repeated loads return the same handle but each one counts, so each needs its own
    // FreeLibrary.
    ++liveModules;
    return &ntmsapiModuleTag;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName)
{
    // Only the wide operator request can be found, and only while its switch is on; this is how a
    // test plays a system without it.
    if (module == &ntmsapiModuleTag && procName != nullptr &&
        std::strcmp(procName, "SubmitNtmsOperatorRequestW") == 0 && rsmsim::detail::wideEntryPresent())
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SubmitNtmsOperatorRequestW));
    lastError = ERROR_PROC_NOT_FOUND;
    return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE module)
{
    if (module != &ntmsapiModuleTag) return FALSE;
    --liveModules;
    return TRUE;
}

UINT WINAPI GetACP(void)
{
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.codePage;
}

namespace {

int convert(LPCSTR multiByte, int multiByteCount, LPWSTR wide, int wideCount)
{
    if (multiByte == nullptr || multiByteCount == 0 || wideCount < 0) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    // A negative count means a terminated string and includes the terminator: "abc" needs 4. An
    // explicit count of 3 converts three characters and adds no terminator.
    size_t needed = multiByteCount < 0 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
    // A wide count of 0 asks for the size only; nothing is written and wide may be null.
    if (wideCount == 0) return static_cast<int>(needed);
    if (static_cast<size_t>(wideCount) < needed) {
        lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    // Each byte becomes the character of the same value, whatever the code page. The unsigned cast
    // keeps byte 0xE9 at 0x00E9 instead of sign-extending it.
    for (size_t i = 0; i < needed; ++i)
        wide[i] = static_cast<unsigned char>(multiByte[i]);
    return static_cast<int>(needed);
}

} // namespace

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                               int wideCount)
{
    bool fail = false;
    {
        auto& s = state();
        std::lock_guard<std::mutex> hold(s.lock);
        fail = s.conversionFailAt != 0 && --s.conversionFailAt == 0;
    }
    int result = 0;
    if (fail)
        lastError = ERROR_NO_UNICODE_TRANSLATION;
    else
        result = convert(multiByte, multiByteCount, wide, wideCount);
    // The lock is taken a second time to log the outcome, so failed conversions and size queries
    // are recorded too, a failure with result 0.
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.conversions.push_back({codePage, flags, multiByteCount, wideCount, result});
    return result;
}

} // extern "C"

// The Windows kernel services that the library uses, for builds without
// Windows: a recursive unnamed mutex, thread ids, the local time, Sleep, the
// per-thread last error, the local heap, module loading (enough to find the
// wide operator request) and the ANSI to wide conversion.
//
// The mutex, the thread id and the local time are as cheap as Windows' own:
// a thread id is read from a per-thread cache, the mutex is a plain
// recursive mutex whose wait spins a while before it sleeps, and the local
// time takes no lock of the stand-in's (the broken-down time is kept per
// thread for the current second).
//
//   state           the kernel's own state and its reset
//   control calls   sleeps, clock, thread id, faults of LocalAlloc and of the
//                   conversion, module loading, the code page
//   services        mutexes, thread id, local time, Sleep, last error, local
//                   heap, modules, code page and MultiByteToWideChar
#include "kernel/kernel.h"

#include "client/client.h"
#include "rehearsal/rehearsal.h"

#include <rsmsim/control.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// How often a wait for a held mutex looks again before it sleeps.
constexpr unsigned kMutexSpins = 4000;

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

struct KernelMutex {
    std::recursive_mutex lock;
    std::atomic<DWORD> owner{0}; // the owner's OS thread id, 0 when free
    unsigned depth = 0;          // touched by the owner only
};

struct KernelState {
    std::mutex lock;
    std::vector<DWORD> sleeps;
    bool realSleep = false;
    bool wideEntry = true;
    bool moduleLoadable = true;
    UINT codePage = 1252;
    std::vector<rsmsim::Conversion> conversions;
    unsigned conversionFailAt = 0; // counts down like allocFailAt
};

KernelState& state()
{
    static KernelState s;
    return s;
}

// Settings that the cheap services read on every call: no lock.
std::atomic<bool> fixedThread{false};
std::atomic<DWORD> fixedThreadId{0};
std::atomic<bool> fixedClock{false};
std::atomic<std::uint64_t> fixedClockLow{0}, fixedClockHigh{0}; // a SYSTEMTIME's 16 bytes
std::atomic<bool> mutexCreationFails{false};
std::atomic<DWORD> lastErrorNoise{0};

// LocalAlloc runs on every list the library reads, from many threads at
// once: it takes no lock.  The planted fault counts down atomically (the
// call that brings it to 0 fails), and the live count is a relaxed counter.
std::atomic<unsigned> allocFailAt{0};
std::atomic<long> liveBlocks{0};
std::atomic<long> liveMutexHandles{0};
std::atomic<void (*)()> mutexCreationHook{nullptr};
std::atomic<unsigned> liveModules{0};
thread_local DWORD lastError = 0;

// Whether this call is the one a planted fault is to fail.  Free of any
// write while no fault is planted.
bool allocationFails()
{
    unsigned left = allocFailAt.load(std::memory_order_relaxed);
    while (left != 0)
        if (allocFailAt.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            return left == 1;
    return false;
}

// The calling thread's OS id, asked for once per thread.  A forked child
// starts with the forking thread's cache, so fork clears it.
thread_local DWORD cachedThreadId = 0;
const int forkClearsThreadId = pthread_atfork(nullptr, nullptr, [] { cachedThreadId = 0; });

DWORD osThreadId()
{
    if (cachedThreadId == 0) cachedThreadId = static_cast<DWORD>(::syscall(SYS_gettid));
    return cachedThreadId;
}

// What a successful cheap service leaves as the last error (0: nothing).
void leaveNoise()
{
    DWORD noise = lastErrorNoise.load(std::memory_order_relaxed);
    if (noise != 0) lastError = noise;
}

// The one module that LoadLibraryA knows.
int ntmsapiModuleTag;

bool sameNameNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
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
    fixedClock = false;
    fixedThread = false;
    mutexCreationFails = false;
    mutexCreationHook = nullptr;
    lastErrorNoise = 0;
    allocFailAt = 0;
    s.wideEntry = true;
    s.moduleLoadable = true;
    s.codePage = 1252;
    s.conversions.clear();
    s.conversionFailAt = 0;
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

long liveMutexes() { return liveMutexHandles.load(); }

void onNextMutexCreation(void (*hook)()) { mutexCreationHook = hook; }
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
    static_assert(sizeof time == 2 * sizeof(std::uint64_t));
    std::uint64_t halves[2];
    std::memcpy(halves, &time, sizeof halves);
    fixedClockLow = halves[0];
    fixedClockHigh = halves[1];
    fixedClock.store(true, std::memory_order_release);
}

void setThreadId(DWORD id)
{
    fixedThreadId = id;
    fixedThread.store(true, std::memory_order_release);
}

void setMutexCreationFails(bool fails) { mutexCreationFails = fails; }

bool ownsMutex(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    return static_cast<KernelMutex*>(handle)->owner.load() == osThreadId();
}

void setLastErrorNoise(DWORD error) { lastErrorNoise = error; }

void failLocalAlloc(unsigned nth) { allocFailAt = nth; }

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

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR)
{
    if (mutexCreationFails) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    auto* mutex = new KernelMutex;
    if (initialOwner) {
        mutex->lock.lock();
        mutex->owner = osThreadId();
        mutex->depth = 1;
    }
    ++liveMutexHandles;
    // Another creation may come first while this one is under way.
    if (void (*hook)() = mutexCreationHook.exchange(nullptr)) hook();
    return mutex;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    auto* mutex = static_cast<KernelMutex*>(handle);
    if (!mutex->lock.try_lock()) {
        // Held by another thread, as a rule for the length of one short
        // write: wait for it awake a while before going to sleep, as a
        // critical section with a spin count does, so that the hand-over
        // costs no wake-up.
        bool acquired = false;
        for (unsigned spin = 0; spin < kMutexSpins && !acquired; ++spin) {
            if (mutex->owner.load(std::memory_order_relaxed) == 0)
                acquired = mutex->lock.try_lock();
            else
                cpuRelax();
        }
        if (!acquired) mutex->lock.lock();
    }
    if (mutex->depth++ == 0) mutex->owner.store(osThreadId(), std::memory_order_relaxed);
    leaveNoise();
    return WAIT_OBJECT_0;
}

BOOL WINAPI ReleaseMutex(HANDLE handle)
{
    auto* mutex = static_cast<KernelMutex*>(handle);
    if (mutex == nullptr) return FALSE;
    // Only the owner may release; unlocking the recursive mutex from
    // another thread would be undefined.
    if (mutex->owner.load(std::memory_order_relaxed) != osThreadId()) return FALSE;
    if (--mutex->depth == 0) mutex->owner.store(0, std::memory_order_relaxed);
    mutex->lock.unlock();
    leaveNoise();
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<KernelMutex*>(handle);
    --liveMutexHandles;
    return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void)
{
    if (fixedThread.load(std::memory_order_acquire)) return fixedThreadId.load(std::memory_order_relaxed);
    return osThreadId();
}

namespace {

// The broken-down local time of the second that this thread asked for
// last: localtime_r, which takes the C library's time zone lock, runs at
// most once a second per thread.
struct LocalSecond {
    std::time_t second = -1;
    std::tm local{};
};
thread_local LocalSecond localSecond;

} // namespace

void WINAPI GetLocalTime(LPSYSTEMTIME time)
{
    if (fixedClock.load(std::memory_order_acquire)) {
        std::uint64_t halves[2] = {fixedClockLow.load(std::memory_order_relaxed),
                                   fixedClockHigh.load(std::memory_order_relaxed)};
        std::memcpy(time, halves, sizeof *time);
        leaveNoise();
        return;
    }
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    if (localSecond.second != seconds) {
        localtime_r(&seconds, &localSecond.local);
        localSecond.second = seconds;
    }
    const std::tm& local = localSecond.local;
    time->wYear = static_cast<WORD>(local.tm_year + 1900);
    time->wMonth = static_cast<WORD>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time->wDay = static_cast<WORD>(local.tm_mday);
    time->wHour = static_cast<WORD>(local.tm_hour);
    time->wMinute = static_cast<WORD>(local.tm_min);
    time->wSecond = static_cast<WORD>(local.tm_sec);
    time->wMilliseconds = static_cast<WORD>(millis);
    leaveNoise();
}

void WINAPI Sleep(DWORD milliseconds)
{
    bool real;
    {
        auto& s = state();
        std::lock_guard<std::mutex> hold(s.lock);
        s.sleeps.push_back(milliseconds);
        real = s.realSleep;
    }
    if (real) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD WINAPI GetLastError(void) { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes)
{
    if (allocationFails()) {
        // Recorded with no lock of the kernel held: reset() takes the world lock
        // first.  LocalAlloc is this process's own even where the world's
        // service logs the RSM calls: the fault is placed among its calls.
        bool remote = rsmsim::client::remote();
        size_t remoteCalls = remote ? rsmsim::client::calls().size() : 0;
        {
            auto world = rsmsim::detail::lockWorld();
            rsmsim::detail::noteLocalAllocFault(ERROR_NOT_ENOUGH_MEMORY,
                                                remote ? remoteCalls : rsmsim::detail::loggedCalls());
        }
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (block == nullptr) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

HLOCAL WINAPI LocalFree(HLOCAL memory)
{
    if (memory == nullptr) return nullptr;
    std::free(memory);
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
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
    if (!loadable || fileName == nullptr ||
        !(sameNameNoCase(fileName, "NTMSAPI.DLL") || sameNameNoCase(fileName, "NTMSAPI"))) {
        lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    ++liveModules;
    return &ntmsapiModuleTag;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName)
{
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
    size_t needed = multiByteCount < 0 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
    if (wideCount == 0) return static_cast<int>(needed);
    if (static_cast<size_t>(wideCount) < needed) {
        lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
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
    auto& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.conversions.push_back({codePage, flags, multiByteCount, wideCount, result});
    return result;
}

} // extern "C"

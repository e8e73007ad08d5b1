// The kernel side of the control API on Windows.  There the library uses
// the system's own kernel services, which the stand-in neither replaces nor
// watches, so these controls have nothing to act on: the watchers answer
// empty and the settings are ignored.  The wide operator request is always
// exported, so GetProcAddress always finds it; to make it refuse, inject a
// fault on Op::SubmitNtmsOperatorRequestW.
#ifdef _WIN32

#include "kernel/kernel.h"

#include <rsmsim/control.h>

namespace rsmsim::detail {

void resetKernel() {}

bool wideEntryPresent() { return true; }

} // namespace rsmsim::detail

namespace rsmsim {

long liveLocalAllocs() { return 0; }
unsigned loadedModules() { return 0; }
std::vector<DWORD> sleeps() { return {}; }
void setRealSleep(bool) {}
void setClock(const SYSTEMTIME&) {}
void setThreadId(DWORD) {}
void setMutexCreationFails(bool) {}
long liveMutexes() { return 0; }
void onNextMutexCreation(void (*)()) {}
bool ownsMutex(HANDLE) { return false; }
void setLastErrorNoise(DWORD) {}
void failLocalAlloc(unsigned) {}
void setWideEntryPresent(bool) {}
void setCodePage(UINT) {}
void setModuleLoadable(bool) {}
std::vector<Conversion> conversions() { return {}; }
void failConversion(unsigned) {}

} // namespace rsmsim

#endif

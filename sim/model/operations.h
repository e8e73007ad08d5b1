// Internal to the stand-in: the modelled RSM's own work, one function for
// each operation and control call, over the world (model.h).  Each runs
// with the world's lock held, after the frame around it (api/serve.h) has
// recorded the call and checked faults, the session and the pointers: an
// id argument here is one the caller gave.  The control calls' work throws
// std::invalid_argument for an object that does not exist.
//
//   sessions     sessions.cpp     pools        pools.cpp
//   allocation   allocation.cpp   mount        mount.cpp
//   listing      enumerate.cpp    information  information.cpp
//   labels       labels.cpp       requests     requests.cpp
//   builders     builders.cpp     operator     operator.cpp
#pragma once

#include "model/model.h"

#include <optional>
#include <string>
#include <vector>

namespace rsmsim::detail {

// ---- sessions ----
HANDLE openSession(const std::string& application);
bool closeSession(HANDLE session); // false for a handle no session has
bool sessionOpen(HANDLE session);
void resetSessions();
// Closes a session whose process went away, as RSM does: no call, no fault.
void dropSession(HANDLE session);
std::vector<HANDLE> openSessions();
std::string sessionApplication(HANDLE session);

// ---- pools ----
DWORD createOrOpenPool(const PathResult& path, const NTMS_GUID* mediaType, DWORD action, NTMS_GUID& id);
DWORD deletePool(const NTMS_GUID& pool);
DWORD moveToPool(const NTMS_GUID& medium, const NTMS_GUID& pool);

// ---- allocation ----
// mediaId holds the logical media that NTMS_ALLOCATE_NEXT follows, and
// receives the new one.
DWORD allocate(const NTMS_GUID& pool, const NTMS_GUID* partition, NTMS_GUID& mediaId, DWORD options, DWORD timeout);
DWORD deallocate(const NTMS_GUID& media);

// ---- mount ----
DWORD mount(const NTMS_GUID& media, NTMS_GUID& drive, DWORD options, DWORD timeout);
DWORD dismount(const NTMS_GUID& media, DWORD options);

// ---- listing ----
// Fills list with at most listSize ids and sets listSize to the true count.
DWORD enumerate(const NTMS_GUID* container, DWORD type, DWORD options, NTMS_GUID* list, DWORD& listSize);
// What a listing answered by a fault reports of the true listing.
void countFaultedListing(DWORD fault, const NTMS_GUID* container, DWORD type, DWORD options, NTMS_GUID* list,
                         DWORD* listSize);

// ---- information ----
DWORD readInformation(const NTMS_GUID& id, NTMS_OBJECTINFORMATIONA& info);
DWORD writeInformation(const NTMS_GUID& id, const NTMS_OBJECTINFORMATIONA& info);
void useFullWidthTexts(bool on);
// Whether answered records keep the caller's bytes where nothing is held.
void useSparseRecords(bool on);

// ---- labels ----
DWORD writeOmid(const NTMS_GUID& media, DWORD labelType, DWORD numberOfBytes, const void* buffer);
std::optional<OmidLabel> omidLabel(const NTMS_GUID& logicalMedia);

// ---- requests ----
// application names the submitting session's application.
DWORD submitRequest(DWORD request, const std::string& text, const NTMS_GUID* arg1, const NTMS_GUID* arg2,
                    NTMS_GUID* requestId, bool wide, const std::string& application);
// One more request kept, as RSM keeps the requests that an operation
// submits on its own; application names the session that submitted it
// ("" for RSM's own).
NTMS_GUID submitOperatorRequest(DWORD type, const std::string& text, const NTMS_GUID* arg1, const NTMS_GUID* arg2,
                                bool wide, const std::string& application = "");
// When a request was submitted, as RSM reports it (UTC); all zeros for none.
SYSTEMTIME requestTime(std::uint64_t submittedMs);
std::vector<OperatorRequest> operatorRequests();
std::optional<DWORD> operatorRequestState(const NTMS_GUID& request);

// ---- builders ----
NTMS_GUID addMediaType(const std::string& name, DWORD sides);
NTMS_GUID addLibrary(const LibrarySpec& spec);
void addLibraryMediaType(const NTMS_GUID& library, const NTMS_GUID& mediaType);
void setLibraryState(const NTMS_GUID& library, DWORD operationalState);
NTMS_GUID addDrive(const NTMS_GUID& library, const std::string& deviceName);
NTMS_GUID addSlot(const NTMS_GUID& library, DWORD number);
NTMS_GUID addPool(const std::string& path, DWORD poolType, const NTMS_GUID* mediaType);
std::optional<NTMS_GUID> findPool(const std::string& path);
NTMS_GUID freePool(const NTMS_GUID& mediaType);
NTMS_GUID importPool(const NTMS_GUID& mediaType);
Cartridge addCartridge(const CartridgeSpec& spec);
void loadDrive(const NTMS_GUID& drive, const NTMS_GUID& side, DWORD state);
void setPoolType(const NTMS_GUID& pool, DWORD poolType);
void setDriveState(const NTMS_GUID& drive, DWORD state);
bool peek(const NTMS_GUID& id, NTMS_OBJECTINFORMATIONA& out);

// ---- operator ----
void answerOperatorRequest(const NTMS_GUID& request, bool satisfied);
void removeCartridge(const NTMS_GUID& physical);
NTMS_GUID injectCartridge(const NTMS_GUID& library, const std::string& barCode, DWORD slotNumber);

} // namespace rsmsim::detail

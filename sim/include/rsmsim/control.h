// The stand-in's control API, for tests and tools: build a world, inject
// faults, read the call log, and watch the kernel services.  All functions
// are safe to call from any thread; the model is one process-wide world.
#pragma once

#include <rsmsim/platform.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#if defined(RSMSIM_BUILDING)
#define RSMSIM_CONTROL_API __declspec(dllexport)
#else
#define RSMSIM_CONTROL_API __declspec(dllimport)
#endif
#else
#define RSMSIM_CONTROL_API __attribute__((visibility("default")))
#endif

namespace rsmsim {

// The RSM operations that the stand-in serves.
enum class Op {
    OpenNtmsSession,
    CloseNtmsSession,
    CreateNtmsMediaPool,
    DeleteNtmsMediaPool,
    EnumerateNtmsObject,
    GetNtmsObjectInformation,
    SetNtmsObjectInformation,
    AllocateNtmsMedia,
    DeallocateNtmsMedia,
    MoveToNtmsMediaPool,
    MountNtmsMedia,
    DismountNtmsMedia,
    UpdateNtmsOmidInfo,
    SubmitNtmsOperatorRequestA,
    SubmitNtmsOperatorRequestW,
};

RSMSIM_CONTROL_API const char* opName(Op op);

// RSM's raw results by name: 4312 "object not found"; empty for a result
// without a name here.
RSMSIM_CONTROL_API const char* resultName(DWORD result);
// An operator request's type by name: NTMS_OPREQ_NEWMEDIA "new media"; "type 9"
// for a type without a name here.
RSMSIM_CONTROL_API std::string requestTypeName(DWORD type);

// The null id.
inline constexpr NTMS_GUID kNullId{};
RSMSIM_CONTROL_API bool sameId(const NTMS_GUID& a, const NTMS_GUID& b);
RSMSIM_CONTROL_API bool isNullId(const NTMS_GUID& id);
RSMSIM_CONTROL_API std::string idText(const NTMS_GUID& id); // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// The id that idText wrote (hex digits in either case); nothing for any other text.
RSMSIM_CONTROL_API std::optional<NTMS_GUID> parseIdText(const std::string& text);

// The model's texts are bytes of the ANSI code page, JSON texts are Unicode:
// the world's JSON form writes each byte as the character of the same value
// (U+0000 to U+00FF), so that any byte survives the round trip.
RSMSIM_CONTROL_API std::string bytesToUtf8(const std::string& bytes);
// Nothing when the text is no UTF-8 or a character lies above U+00FF.
RSMSIM_CONTROL_API std::optional<std::string> utf8ToBytes(const std::string& text);

// One logged RSM call, with the arguments that matter.  Fields that an
// operation does not have stay zero / empty.
struct Call {
    Op op{};
    HANDLE session{};
    bool hasObject = false; // the first id argument was given (not a null pointer)
    NTMS_GUID object{};     // container (enumerate), object (get/set), pool (create: result id,
                            // delete, allocate), media (deallocate, move, mount, dismount,
                            // omid), arg1 (operator request)
    NTMS_GUID second{};     // partition (allocate), pool (move), drive (mount), arg2 (request)
    bool hasSecond = false;
    DWORD type = 0;            // object type (enumerate; dwType of get/set)
    DWORD size = 0;            // dwSize of get/set; label bytes of UpdateNtmsOmidInfo
    DWORD capacity = 0;        // capacity passed in (enumerate); count (mount, dismount)
    DWORD count = 0;           // count after the call (enumerate)
    DWORD options = 0;         // options; action (create); request type (operator request);
                               // label type (UpdateNtmsOmidInfo)
    DWORD timeout = 0;         // allocate, mount
    int priority = 0;          // mount
    bool hasMediaType = false; // create: a media type was given
    NTMS_GUID mediaType{};     // create
    std::string text{};        // application (open), pool path (create), message (requests, the
                               // wide one narrowed), server (open) is not kept
    DWORD result = 0;          // what the call returned (open: the last error, 0 on success)
    std::string record{};      // set: the record's bytes as the caller handed them in
};

RSMSIM_CONTROL_API std::vector<Call> calls();
RSMSIM_CONTROL_API std::vector<Call> calls(Op op);
RSMSIM_CONTROL_API void clearCalls();
// Whether RSM calls are logged at all (on unless switched off; reset()
// switches it on again).  Benchmarks switch it off.
RSMSIM_CONTROL_API void setCallLog(bool enabled);

// ---- world building -------------------------------------------------------

// Forgets the whole world, the faults, the log, the sleeps and the clock and
// thread id settings, and sets the id counter back, so that the same world
// built again has the same ids.  The system pools (Free, Import,
// Unrecognized) are created afresh with no media type children.
RSMSIM_CONTROL_API void reset();

RSMSIM_CONTROL_API NTMS_GUID addMediaType(const std::string& name, DWORD sides = 1);

struct LibrarySpec {
    std::string name = "LIB";
    DWORD libraryType = NTMS_LIBRARYTYPE_ONLINE;
    DWORD operationalState = NTMS_READY;
    std::vector<NTMS_GUID> mediaTypes{}; // offered by the library, in enumeration order
};
RSMSIM_CONTROL_API NTMS_GUID addLibrary(const LibrarySpec& spec);
RSMSIM_CONTROL_API void addLibraryMediaType(const NTMS_GUID& library, const NTMS_GUID& mediaType);
RSMSIM_CONTROL_API void setLibraryState(const NTMS_GUID& library, DWORD operationalState);

// A drive of a library; its number counts from 0 within the library.
RSMSIM_CONTROL_API NTMS_GUID addDrive(const NTMS_GUID& library, const std::string& deviceName);
RSMSIM_CONTROL_API NTMS_GUID addSlot(const NTMS_GUID& library, DWORD number);

// Pools.  A path names a pool by its components from a top-level pool
// ("Free\\LTO", "Pools\\Main\\LIB1"); its parent must exist.
RSMSIM_CONTROL_API NTMS_GUID addPool(const std::string& path, DWORD poolType = NTMS_POOLTYPE_APPLICATION,
                                     const NTMS_GUID* mediaType = nullptr);
RSMSIM_CONTROL_API std::optional<NTMS_GUID> findPool(const std::string& path);
// The type that a pool reports (PoolType), system pools included.
RSMSIM_CONTROL_API void setPoolType(const NTMS_GUID& pool, DWORD poolType);
RSMSIM_CONTROL_API std::string poolPath(const NTMS_GUID& pool);
// The system pool of a media type below Free, Import or Unrecognized,
// created on first use ("Free\\LTO").
RSMSIM_CONTROL_API NTMS_GUID freePool(const NTMS_GUID& mediaType);
RSMSIM_CONTROL_API NTMS_GUID importPool(const NTMS_GUID& mediaType);

struct SideSpec {
    std::string labelId{};   // OmidLabelId; empty for none
    std::string labelType{}; // szOmidLabelType; empty until a label is written
    std::string name{};      // szName of the partition
};

struct CartridgeSpec {
    NTMS_GUID library{}; // current library; null: offline, in RSM's offline library (made on first use)
    NTMS_GUID mediaType{};
    NTMS_GUID homeSlot{}; // null: none
    NTMS_GUID pool{};     // null: the media type's Free pool
    std::string barCode{};
    DWORD barCodeState = NTMS_BARCODESTATE_OK;
    std::string sequenceNumber{};
    std::vector<SideSpec> sides{SideSpec{}}; // one side unless told
    bool allocated = false;                  // sides allocated to an application: each gets a logical media
};

struct Cartridge {
    NTMS_GUID physical{};
    std::vector<NTMS_GUID> sides{};        // partition ids, in side order
    std::vector<NTMS_GUID> logicalMedia{}; // when allocated: one per side
};
RSMSIM_CONTROL_API Cartridge addCartridge(const CartridgeSpec& spec);

// Puts a side into a drive as a mount would (drive state, saved partition).
RSMSIM_CONTROL_API void loadDrive(const NTMS_GUID& drive, const NTMS_GUID& side, DWORD state = NTMS_DRIVESTATE_MOUNTED);
// Only the state that a drive reports, whatever it holds: an empty drive
// may report itself loaded, with no saved partition.
RSMSIM_CONTROL_API void setDriveState(const NTMS_GUID& drive, DWORD state);

// RSM may deliver a text that fills its field to the last byte, with no NUL.
// While this is on, every text field that GetNtmsObjectInformationA fills
// (names, descriptions, device names, bar codes, sequence numbers, label
// ids and types) takes a text as long as the field or longer whole to the
// field's width, with no NUL; while it is off (the default, and after
// reset()) such a text is cut to keep its NUL.  Shorter texts always keep
// their NUL.
RSMSIM_CONTROL_API void setFullWidthTexts(bool on);

// RSM need not write every byte of a record it answers.  While this is on,
// GetNtmsObjectInformationA writes only what the stand-in holds: the size,
// type, id, state and texts of the common part and the fields it models of
// the object's own part, each text up to and including its NUL.  Every
// other byte (the rest of a text field, padding, fields not modelled, the
// rest of the union) keeps what the caller's record held.  While it is off
// (the default) the whole record is zero-filled first.  reset() switches it
// off, or on where the environment variable RSMSIM_SPARSE_RECORDS is set to
// anything but "" or "0": that runs a whole suite against it.
RSMSIM_CONTROL_API void setSparseRecords(bool on);

// Reads any object as GetNtmsObjectInformationA would, without logging and
// without faults, into a zero-filled record also while sparse records are
// on.  False when there is no such object.
RSMSIM_CONTROL_API bool peek(const NTMS_GUID& id, NTMS_OBJECTINFORMATIONA& out);
RSMSIM_CONTROL_API DWORD objectType(const NTMS_GUID& id); // NTMS_UNKNOWN when absent

// The label information handed over with UpdateNtmsOmidInfo for a logical media.
struct OmidLabel {
    DWORD labelType = 0;
    std::vector<std::uint8_t> bytes{};
};
RSMSIM_CONTROL_API std::optional<OmidLabel> omidLabel(const NTMS_GUID& logicalMedia);

// The states of an operator request, numbered as RSM numbers them: a
// request is open while it is submitted, until the operator satisfies
// (completes) or refuses it.
inline constexpr DWORD kRequestSubmitted = NTMS_OPSTATE_SUBMITTED; // 1
inline constexpr DWORD kRequestRefused = NTMS_OPSTATE_REFUSED;     // 4
inline constexpr DWORD kRequestCompleted = NTMS_OPSTATE_COMPLETE;  // 5
RSMSIM_CONTROL_API const char* requestStateName(DWORD state);      // "submitted", "refused", "completed"
// The stand-in knows no users or computers: every request that
// GetNtmsObjectInformationA reads back names these two.
inline constexpr const char* kRequestUser = "rsmsim";
inline constexpr const char* kRequestComputer = "RSMSIM";

// The operator requests submitted, by the application or by RSM itself (an
// allocation that finds no media asks for new media, arg1 the pool).
struct OperatorRequest {
    NTMS_GUID id{};
    DWORD type = 0;
    std::string text{};
    NTMS_GUID arg1{};
    NTMS_GUID arg2{};
    bool wide = false; // submitted through SubmitNtmsOperatorRequestW
    DWORD state = kRequestSubmitted;
    std::uint64_t submitted = 0; // when, in seconds since 1970 (UTC); 0 when the world does not know
};
RSMSIM_CONTROL_API std::vector<OperatorRequest> operatorRequests();
// The state of one request (kRequestSubmitted, kRequestRefused or
// kRequestCompleted); nothing when no request has the id.  It is what
// WaitForNtmsOperatorRequest watches, between its looks at the world.
RSMSIM_CONTROL_API std::optional<DWORD> operatorRequestState(const NTMS_GUID& request);

// ---- the operator -----------------------------------------------------------

// The operator's answer to an open request: satisfied completes it, else it
// is refused.  Refused (std::invalid_argument) when no request has the id
// or the request is answered already.
RSMSIM_CONTROL_API void answerOperatorRequest(const NTMS_GUID& request, bool satisfied);
// The operator takes a cartridge out of its library: it leaves its slot and
// goes offline, in its pool still.  Refused when it is offline already or
// in a drive.
RSMSIM_CONTROL_API void removeCartridge(const NTMS_GUID& physical);
// The operator puts the cartridge with this bar code into a slot of the
// library (slotNumber 0: the free slot numbered lowest).  A cartridge the
// world knows comes back, into the pool it was in; a bar code the world has
// never seen is a new blank cartridge of the library's first media type, in
// that type's Free pool.  Refused when the slot is taken or missing, or the
// cartridge is in a library already.  Returns the cartridge's id.
RSMSIM_CONTROL_API NTMS_GUID injectCartridge(const NTMS_GUID& library, const std::string& barCode, DWORD slotNumber);

// ---- a library behind a real changer --------------------------------------
// Only a world kept by its service (rsmsimd) drives a changer; a world in
// the process refuses these (std::invalid_argument), as it does a library
// that is not attached.

// Attaches the library to a changer, as JSON text:
//   {"changer": "iscsi://HOST[:PORT]/IQN/LUN",
//    "drives": [{"device": "\\\\.\\Tape0", "lun": 1}, ...]}
// The drives pair with the library's drives in order, and with the
// changer's data transfer elements in address order; the slots by number
// with its storage elements.  The binding is stored beside the world, the
// drives take the device names given, and an inventory follows.  Answers
// the binding as showChangerBinding does.
RSMSIM_CONTROL_API std::string attachChanger(const NTMS_GUID& library, const std::string& binding);
// The library's binding: the changer (without credentials), each drive's
// device, LUN and element address, each slot's element address, the ports.
RSMSIM_CONTROL_API std::string changerBinding(const NTMS_GUID& library);
// Reads the changer's element map again and puts the world right, in one
// step: what moved, what is new, what went offline, elements added or
// disabled.  Answers what it changed, as JSON text.
RSMSIM_CONTROL_API std::string inventoryLibrary(const NTMS_GUID& library);

// Session handles that are open now, and the application name of one.
RSMSIM_CONTROL_API std::vector<HANDLE> openSessions();
RSMSIM_CONTROL_API std::string sessionApplication(HANDLE session);

// The embedded default world: one ready online library "LIB1" offering
// media type "LTO", four drives ("\\\\.\\Tape0" to "\\\\.\\Tape3"), twenty
// slots, twelve single-sided cartridges with bar codes "VRX001" to "VRX012"
// and sequence numbers "0001" to "0012" in slots 1 to 12, all in Free\LTO.
struct DefaultWorld {
    NTMS_GUID library{};
    NTMS_GUID mediaType{};
    std::vector<NTMS_GUID> drives{};
    std::vector<NTMS_GUID> slots{};
    std::vector<Cartridge> cartridges{};
};
RSMSIM_CONTROL_API DefaultWorld buildDefaultWorld();

// The whole world (not the sessions, the faults or the call log) as JSON
// text, with its format name and version.
RSMSIM_CONTROL_API std::string saveWorld();
// Replaces the world with one that saveWorld wrote.  Everything is checked
// first (types, ids, references between objects); on failure the world is
// unchanged and error names what is wrong, such as
// "pools[3].parent: no such pool {...}".  Open sessions stay open.
// A stand-in built without nlohmann-json writes an empty text and reads
// nothing.
RSMSIM_CONTROL_API bool loadWorld(const std::string& json, std::string& error);

// The same for the text of a file that holds a world, read in one pass and
// record by record, with no document of the whole world: the world is the
// value of the top-level member "world", or the whole text when it is a
// bare world; the file's other top-level members come back in rest, as a
// JSON object's text (a bare world's header).  The lists must follow the
// header and one another in the order saveWorld writes them.  False, with
// nothing changed, for a text this reader does not take (any fault, any
// other order, a world kept by a service): loadWorld then reads it and says
// what is wrong.
RSMSIM_CONTROL_API bool loadWorldOfFile(const std::string& text, std::string& rest);

// The same world as the records of its JSON form, for a store that keeps it
// record by record, with no text made and read again: the header (the form
// without its lists) as JSON text, and every record in the order of the
// lists, with the index of its list (media types 0, libraries, drives,
// slots, cartridges, logical media, pools, operator requests 7), its id's
// text and its body as the world's database stores it (the compact record
// form; a world read from a service's text gives each record's JSON in
// MessagePack, which the database reads too).  Empty in a stand-in built
// without nlohmann-json.
struct WorldRecords {
    struct Record {
        int kind = 0;
        std::string id;
        std::vector<std::uint8_t> body;
    };
    std::string header;
    std::vector<Record> records;
};
RSMSIM_CONTROL_API WorldRecords saveWorldRecords();

// The starting world.  A process that sets no world through reset() or
// loadWorld() before its first RSM operation gets, within that operation,
// the world of the file that the environment variable RSMSIM_WORLD names:
// a world file as `rsmhost init-world` writes it, or a text of saveWorld.
// Without the variable the world starts empty; a file that cannot be read
// or does not validate is reported on stderr and the world starts empty.

// ---- faults ---------------------------------------------------------------

// The nth call (counted from 1 from the moment of injection) of op, or every
// call when nth is 0, answers result instead of doing its work.  With an
// object, only calls whose first id argument is that object count.  A
// faulted enumeration that answers 122 fills the list as far as it goes and
// reports the real count, as RSM does; one that answers 0 reports the real
// count alone; any other leaves the count as it was.  A faulted session
// open returns INVALID_HANDLE_VALUE with result as the last error.  Several
// faults may be pending for one operation; each answers its own call.
RSMSIM_CONTROL_API void injectFault(Op op, DWORD result, unsigned nth = 0, const NTMS_GUID* object = nullptr);
// The nth RSM call of any operation from now (1 = the next) answers result,
// as a fault of that operation would.
RSMSIM_CONTROL_API void injectFaultAtCall(DWORD result, unsigned nth);
// The nth enumeration from now (of that container, when one is given)
// answers 0 and lists nothing, as for a container emptied since it was read.
RSMSIM_CONTROL_API void injectEmptyListing(unsigned nth = 1, const NTMS_GUID* container = nullptr);
// The same, but answering 122 (ERROR_INSUFFICIENT_BUFFER) with count as the
// number of ids and listing none: a listing longer than any list a caller
// could hold (count must not be 0).
RSMSIM_CONTROL_API void injectLongListing(DWORD count, unsigned nth = 1, const NTMS_GUID* container = nullptr);
// Forgets the pending faults and those that fired.
RSMSIM_CONTROL_API void clearFaults();

// The nth LocalAlloc from now (1 = the next) returns null; 0 clears.
RSMSIM_CONTROL_API void failLocalAlloc(unsigned nth);

// A fault that answered a call, in the order in which they fired.
struct FiredFault {
    bool localAlloc = false; // a failed LocalAlloc, not an RSM call
    Op op{};                 // the RSM operation
    DWORD result = 0;        // what the call answered
    size_t calls = 0;        // RSM calls logged before it: a faulted call's index in calls()
};
RSMSIM_CONTROL_API std::vector<FiredFault> firedFaults();

// A fault that waits for its call, in the order in which they were injected.
struct PendingFault {
    bool anyOp = false;        // counts the calls of every operation
    Op op{};                   // else the operation whose calls it counts
    DWORD result = 0;          // what its call will answer
    unsigned nth = 0;          // the call it answers, counted from its injection; 0: every call
    unsigned seen = 0;         // the calls it has counted so far
    bool emptyListing = false; // an enumeration that will list nothing
    bool hasObject = false;    // it counts only the calls on one object
};
RSMSIM_CONTROL_API std::vector<PendingFault> pendingFaults();

// Whether GetProcAddress finds "SubmitNtmsOperatorRequestW" in "NTMSAPI.DLL".
// To make the wide entry refuse, inject a fault on Op::SubmitNtmsOperatorRequestW.
RSMSIM_CONTROL_API void setWideEntryPresent(bool present);

// Whether LoadLibraryA finds "NTMSAPI.DLL" at all (on unless switched off).
RSMSIM_CONTROL_API void setModuleLoadable(bool loadable);

// One MultiByteToWideChar call, as asked.
struct Conversion {
    UINT codePage = 0;
    DWORD flags = 0;
    int byteCount = 0;    // -1: up to and including the NUL
    int wideCapacity = 0; // room given, in wide characters
    int result = 0;       // what it returned (0: failure)
};
RSMSIM_CONTROL_API std::vector<Conversion> conversions();
// The nth MultiByteToWideChar from now (1 = the next) fails with
// ERROR_NO_UNICODE_TRANSLATION; 0 clears.
RSMSIM_CONTROL_API void failConversion(unsigned nth);

// ---- kernel services --------------------------------------------------------

RSMSIM_CONTROL_API long liveLocalAllocs();   // LocalAlloc blocks not yet freed
RSMSIM_CONTROL_API unsigned loadedModules(); // LoadLibraryA handles not yet freed

// Sleep records every time asked for; it returns at once unless real sleep
// is switched on (tools).  An allocation or mount that waits out its
// time-out pauses through it (in the calling process, also when the world
// lives in a service).
RSMSIM_CONTROL_API std::vector<DWORD> sleeps();
RSMSIM_CONTROL_API void setRealSleep(bool real);

// A fixed local time and thread id for the trace prefix; reset() clears both.
RSMSIM_CONTROL_API void setClock(const SYSTEMTIME& time);
RSMSIM_CONTROL_API void setThreadId(DWORD id);

// Whether CreateMutexA fails (null, last error 8) until told otherwise;
// reset() clears it.
RSMSIM_CONTROL_API void setMutexCreationFails(bool fails);
// Mutexes created and not yet closed in this process.
RSMSIM_CONTROL_API long liveMutexes();
// Runs hook once, inside the next CreateMutexA, after the mutex is made and
// before it is returned: a second creation then comes first, as another
// thread's would.  reset() drops a hook that has not run.
RSMSIM_CONTROL_API void onNextMutexCreation(void (*hook)());
// Whether the calling thread owns the mutex now.
RSMSIM_CONTROL_API bool ownsMutex(HANDLE mutex);
// The last error that the mutex wait and release and GetLocalTime leave
// behind when they succeed (0, the default: they leave it alone), as
// services on Windows may: shows a last error that is read after a call
// that is not its own.  reset() clears it.
RSMSIM_CONTROL_API void setLastErrorNoise(DWORD error);

// The ANSI code page that GetACP reports (default 1252).  MultiByteToWideChar
// maps each byte to the wide character of the same value.
RSMSIM_CONTROL_API void setCodePage(UINT codePage);

} // namespace rsmsim

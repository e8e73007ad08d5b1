// The messages between the stand-in's clients and the service that owns a
// world.  Every message is framed as a 4-byte little-endian length and that
// many bytes, at most kMaxMessage.  The first request of a connection is the
// handshake (Proc::Hello with the magic and the version); every request is
// a 2-byte procedure number and its arguments, every answer a status byte
// and its results.  Values are little-endian; a text or a list is a 4-byte
// count and its elements; an optional value is a presence byte and the
// value.  A reader never trusts a count: it fails as soon as one reaches
// beyond the message, and a message must be consumed to its last byte.
//
// A request that the client may send again is wrapped (Proc::Once) with the
// client's id and the request's sequence number; the service answers a
// repeated one from its record instead of doing it twice.  While a request
// is being served, the service sends Status::Working frames every second,
// so that the client can tell a busy service from one that stopped.
//
// Over TCP (on 127.0.0.1 only, where Windows programs under Wine reach the
// service) the first message of a connection is the token (Proc::Token and
// its bytes), which the service wrote into the file beside the world,
// readable by its owner alone; the handshake follows.
//
//   procedures   their numbers (from procedure_table.h) and the status byte
//   the codec    Writer and Reader, and the control API's records on the wire
//   framing      messages on a socket, the socket and TCP files beside a world
#pragma once

#include "wire/procedure_table.h"

#include <rsmsim/control.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace rsmsim::wire {

// 2: the token over TCP, the pause an operation waited out, the id an allocation reads;
// 3: sparse records, the record a call log entry carries; 4: requests with ids, the Working frames
inline constexpr std::uint32_t kVersion = 4;
inline constexpr char kMagic[8] = {'R', 'S', 'M', 'S', 'I', 'M', 'W', '1'};
inline constexpr std::uint32_t kMaxMessage = 64u << 20;

// The procedures of the world are the rows of procedure_table.h; the
// connection's own are numbered here.
#define RSMSIM_PROC_NUMBER(procedure, number, ...) procedure = number,
enum class Proc : std::uint16_t {
    Hello = 1,
    Token = 2, // over TCP, before the handshake
    // The client's id (kClientIdBytes), the request's sequence number, then
    // the request itself as the rest of the message.
    Once = 3,

    RSMSIM_PROCEDURES(RSMSIM_PROC_NUMBER, RSMSIM_PROC_NUMBER, RSMSIM_PROC_NUMBER)

    // Asks the service to end once it has answered (a tool that replaces the
    // world's database).
    Stop = 200,
    // What the service is doing: its process, files, connections, sessions,
    // uptime and idle time left (ServiceStatusOut).
    ServiceStatus = 201,
    // Asks a running service to listen on TCP as well (TcpOut).
    ServeTcp = 202,
    // Asks the service for its operator's console, started now if it is not
    // yet: the answer is its address with the token (rsmhost web).
    OpenConsole = 203,
};
#undef RSMSIM_PROC_NUMBER

// The first control call: a procedure numbered below it is an RSM operation.
inline constexpr Proc kFirstControl = Proc::Reset;

enum class Status : std::uint8_t {
    Ok = 0,
    Refused = 1, // a control call refused its arguments; a text follows
    Error = 2,   // the request was malformed, oversized or unknown; a text follows, then the service hangs up
    Working = 3, // not an answer: the request is still being served; the answer follows
};

inline constexpr size_t kClientIdBytes = 16;
// How often a service that is still serving a request says so.
inline constexpr unsigned kWorkingEveryMs = 1000;

// ---- the codec -------------------------------------------------------------------

class Writer {
  public:
    template <class... T> Writer& operator()(const T&... values)
    {
        (put(values), ...);
        return *this;
    }

    const std::string& bytes() const { return bytes_; }

  private:
    template <class U> void little(U value)
    {
        for (size_t i = 0; i < sizeof value; ++i)
            bytes_.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
    }
    void put(bool value) { little<std::uint8_t>(value ? 1 : 0); }
    void put(std::uint8_t value) { little(value); }
    void put(std::uint16_t value) { little(value); }
    void put(std::uint32_t value) { little(value); }
    void put(std::int32_t value) { little(static_cast<std::uint32_t>(value)); }
    void put(std::uint64_t value) { little(value); }
#ifdef _WIN32
    void put(unsigned long value) { little(static_cast<std::uint32_t>(value)); } // DWORD
#endif
    void put(Op op) { little(static_cast<std::uint32_t>(op)); }
    void put(Proc proc) { little(static_cast<std::uint16_t>(proc)); }
    void put(Status status) { little(static_cast<std::uint8_t>(status)); }
    void put(HANDLE handle) { little(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle))); }
    void put(const NTMS_GUID& id)
    {
        little(id.Data1);
        little(id.Data2);
        little(id.Data3);
        bytes_.append(reinterpret_cast<const char*>(id.Data4), sizeof id.Data4);
    }
    void put(const std::string& text)
    {
        little(static_cast<std::uint32_t>(text.size()));
        bytes_.append(text);
    }
    template <class T> void put(const std::vector<T>& list)
    {
        little(static_cast<std::uint32_t>(list.size()));
        for (const auto& element : list)
            put(element);
    }
    template <class T> void put(const std::optional<T>& value)
    {
        put(value.has_value());
        if (value) put(*value);
    }
    template <class... T> void put(const std::tuple<T...>& values)
    {
        std::apply([&](const auto&... value) { (put(value), ...); }, values);
    }
    template <class T> void put(const T& record) { const_cast<T&>(record).fields(*this); }

    std::string bytes_;
};

class Reader {
  public:
    Reader(const char* data, size_t size) : at_(data), end_(data + size) {}
    explicit Reader(const std::string& bytes) : Reader(bytes.data(), bytes.size()) {}

    template <class... T> bool operator()(T&... values)
    {
        (get(values), ...);
        return ok_;
    }

    bool ok() const { return ok_; }
    // What is left to read, taken whole.
    std::string rest()
    {
        std::string left(at_, ok_ ? static_cast<size_t>(end_ - at_) : 0);
        at_ = end_;
        return left;
    }
    // Everything read, and nothing left over.
    bool finished() const { return ok_ && at_ == end_; }

  private:
    bool take(void* out, size_t size)
    {
        if (!ok_ || static_cast<size_t>(end_ - at_) < size) {
            ok_ = false;
            return false;
        }
        std::memcpy(out, at_, size);
        at_ += size;
        return true;
    }
    template <class U> void little(U& value)
    {
        unsigned char bytes[sizeof(U)] = {};
        value = 0;
        if (!take(bytes, sizeof bytes)) return;
        std::uint64_t v = 0;
        for (size_t i = 0; i < sizeof bytes; ++i)
            v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
        value = static_cast<U>(v);
    }
    std::uint32_t count(size_t smallestElement)
    {
        std::uint32_t n = 0;
        little(n);
        if (ok_ && static_cast<std::uint64_t>(n) * smallestElement > static_cast<std::uint64_t>(end_ - at_))
            ok_ = false;
        return ok_ ? n : 0;
    }
    void get(bool& value)
    {
        std::uint8_t byte = 0;
        little(byte);
        if (byte > 1) ok_ = false;
        value = byte == 1;
    }
    void get(std::uint8_t& value) { little(value); }
    void get(std::uint16_t& value) { little(value); }
    void get(std::uint32_t& value) { little(value); }
    void get(std::int32_t& value)
    {
        std::uint32_t raw = 0;
        little(raw);
        value = static_cast<std::int32_t>(raw);
    }
    void get(std::uint64_t& value) { little(value); }
#ifdef _WIN32
    void get(unsigned long& value) // DWORD
    {
        std::uint32_t raw = 0;
        little(raw);
        value = raw;
    }
#endif
    void get(Op& op)
    {
        std::uint32_t raw = 0;
        little(raw);
        if (raw > static_cast<std::uint32_t>(Op::SubmitNtmsOperatorRequestW)) ok_ = false;
        op = ok_ ? static_cast<Op>(raw) : Op{};
    }
    void get(Status& status)
    {
        std::uint8_t raw = 0;
        little(raw);
        if (raw > static_cast<std::uint8_t>(Status::Error)) ok_ = false;
        status = static_cast<Status>(raw);
    }
    void get(Proc& proc)
    {
        std::uint16_t raw = 0;
        little(raw);
        proc = static_cast<Proc>(raw); // the service looks the number up and refuses what it does not know
    }
    void get(HANDLE& handle)
    {
        std::uint64_t raw = 0;
        little(raw);
        handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(raw));
    }
    void get(NTMS_GUID& id)
    {
        little(id.Data1);
        little(id.Data2);
        little(id.Data3);
        take(id.Data4, sizeof id.Data4);
    }
    void get(std::string& text)
    {
        std::uint32_t n = count(1);
        text.assign(ok_ ? at_ : "", n);
        at_ += n;
    }
    template <class T> void get(std::vector<T>& list)
    {
        std::uint32_t n = count(1);
        list.clear();
        list.reserve(std::min<std::uint32_t>(n, 4096)); // a count is a claim, not a size to trust
        for (std::uint32_t i = 0; i < n && ok_; ++i) {
            T element{};
            get(element);
            list.push_back(std::move(element));
        }
    }
    template <class T> void get(std::optional<T>& value)
    {
        bool present = false;
        get(present);
        value.reset();
        if (!present || !ok_) return;
        T inner{};
        get(inner);
        value = std::move(inner);
    }
    template <class... T> void get(std::tuple<T...>& values)
    {
        std::apply([&](auto&... value) { (get(value), ...); }, values);
    }
    template <class T> void get(T& record) { record.fields(*this); }

    const char* at_;
    const char* end_;
    bool ok_ = true;
};

// A record that the codec carries field by field.
#define RSMSIM_WIRE_FIELDS(...)                                                                                        \
    template <class Codec> void fields(Codec& codec) { codec(__VA_ARGS__); }

// The control API's records, field by field.
struct WireCall {
    Call call;
    RSMSIM_WIRE_FIELDS(call.op, call.session, call.hasObject, call.object, call.second, call.hasSecond, call.type,
                       call.size, call.capacity, call.count, call.options, call.timeout, call.hasMediaType,
                       call.mediaType, call.text, call.result, call.priority, call.record)
};
struct WireRequest {
    OperatorRequest request;
    RSMSIM_WIRE_FIELDS(request.id, request.type, request.text, request.arg1, request.arg2, request.wide, request.state,
                       request.submitted)
};
struct WireLibrarySpec {
    LibrarySpec spec;
    RSMSIM_WIRE_FIELDS(spec.name, spec.libraryType, spec.operationalState, spec.mediaTypes)
};
struct WireSideSpec {
    SideSpec side;
    RSMSIM_WIRE_FIELDS(side.labelId, side.labelType, side.name)
};
struct WireCartridgeSpec {
    CartridgeSpec spec;
    std::vector<WireSideSpec> sides;
    RSMSIM_WIRE_FIELDS(spec.library, spec.mediaType, spec.homeSlot, spec.pool, spec.barCode, spec.barCodeState,
                       spec.sequenceNumber, sides, spec.allocated)
};
struct WireCartridge {
    Cartridge cartridge;
    RSMSIM_WIRE_FIELDS(cartridge.physical, cartridge.sides, cartridge.logicalMedia)
};
struct WireDefaultWorld {
    DefaultWorld world;
    std::vector<WireCartridge> cartridges;
    RSMSIM_WIRE_FIELDS(world.library, world.mediaType, world.drives, world.slots, cartridges)
};
struct WireOmidLabel {
    OmidLabel label;
    RSMSIM_WIRE_FIELDS(label.labelType, label.bytes)
};

// An object information record travels as its bytes: the whole record, or
// only its size and type when the caller's size is not the record's (the
// operation then refuses it without reading further).
inline std::string recordBytes(const NTMS_OBJECTINFORMATIONA& info)
{
    size_t size = info.dwSize == sizeof info ? sizeof info : 2 * sizeof(DWORD);
    return std::string(reinterpret_cast<const char*>(&info), size);
}

inline bool recordFromBytes(const std::string& bytes, NTMS_OBJECTINFORMATIONA& info)
{
    if (bytes.size() != sizeof info && bytes.size() != 2 * sizeof(DWORD)) return false;
    std::memset(&info, 0, sizeof info);
    std::memcpy(&info, bytes.data(), bytes.size());
    return true;
}

// ---- framing ---------------------------------------------------------------------

// A connected stream socket: a descriptor, or a Winsock SOCKET.
#ifdef _WIN32
using Socket = std::uintptr_t;
#else
using Socket = int;
#endif

// Writes one message whole; false when the peer is gone.
bool sendMessage(Socket fd, const std::string& payload);

enum class Received { Message, Closed, Oversized, Failed };
// Reads one message whole.  Oversized: the length named more than limit
// (at most kMaxMessage), and nothing of the body was read.
Received receiveMessage(Socket fd, std::string& payload, std::uint32_t limit = kMaxMessage);

// The socket of the service of a world: beside the world file.
std::string socketPath(const std::string& world);

// The file beside the world in which a service that listens on TCP too
// names its port and its token: "rsmsimd tcp 127.0.0.1 PORT TOKEN\n", the
// token kTokenBytes random bytes in hexadecimal.
std::string tcpFilePath(const std::string& world);
inline constexpr size_t kTokenBytes = 32;

// Reads a TCP file's text.  False when it is not one.
bool parseTcpFile(const std::string& text, std::uint16_t& port, std::string& token);

// Compares a token presented with the service's own in time that does not
// depend on where they differ.
bool sameToken(const std::string& presented, const std::string& expected);

} // namespace rsmsim::wire

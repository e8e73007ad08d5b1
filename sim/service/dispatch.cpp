// One request: its arguments read and checked, the operation or control
// call run against the model, its results written.  Nothing the client
// sends is trusted: every count is checked against the message, every
// record against its size, and a session is usable only by the connection
// that opened it.
//
// The procedures are the rows of wire/procedure_table.h.  Each RSM
// operation has its handler here; a control call is served by the one
// handler expanded for every row (controlCall), apart from those that do
// more than call the function, which specialize it below.
//
//   operations   one handler per RSM operation
//   control      the generic control call and its specializations
//   dispatch     the switch expanded from the table
//
// (request.cpp: a request's frame, its run and its commit)
#include "service/daemon.h"

#include "wire/carried.h"

#include "model/operations.h"

#include <rsmsim/control.h>

#include <algorithm>
#include <new>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace rsmsim::service {

using namespace wire;

namespace {

// Stands for a session that is not the connection's own: no session has
// it, so the operation answers ERROR_INVALID_HANDLE as for any stale handle.
const HANDLE kForeignSession = reinterpret_cast<HANDLE>(~static_cast<std::uintptr_t>(1));

HANDLE own(const Connection& connection, HANDLE session)
{
    return connection.sessions.count(reinterpret_cast<std::uintptr_t>(session)) ? session : kForeignSession;
}

NTMS_GUID* pointer(Id& id) { return id ? &*id : nullptr; }

Answer error(const std::string& text)
{
    Writer w;
    w(Status::Error, text);
    return Answer{w.bytes(), true};
}

template <class Out> Answer ok(const Out& out)
{
    Writer w;
    w(Status::Ok, out);
    return Answer{w.bytes(), false};
}

// Reads the arguments whole, or refuses the request.
template <class In> bool read(Reader& reader, In& in) { return reader(in) && reader.finished(); }

Answer malformed() { return error("malformed arguments"); }

// ---- operations --------------------------------------------------------------------

// The arguments of each operation, from its row.
template <Proc P> struct Operation;
#define RSMSIM_OPERATION_ROW(procedure, number, arguments, answer)                                                     \
    template <> struct Operation<Proc::procedure> {                                                                    \
        using In = arguments;                                                                                          \
    };
#define RSMSIM_NOT_AN_OPERATION(...)
RSMSIM_PROCEDURES(RSMSIM_OPERATION_ROW, RSMSIM_NOT_AN_OPERATION, RSMSIM_NOT_AN_OPERATION)
#undef RSMSIM_OPERATION_ROW
#undef RSMSIM_NOT_AN_OPERATION

// One per operation row; a row without its handler does not link.
template <Proc P> Answer operation(Connection& c, typename Operation<P>::In& in);

template <> Answer operation<Proc::OpenSession>(Connection& c, OpenIn& in)
{
    HANDLE session = OpenNtmsSessionA(nullptr, in.application ? in.application->c_str() : nullptr, in.options);
    OpenOut out{session, GetLastError()};
    if (session != INVALID_HANDLE_VALUE) c.sessions.insert(reinterpret_cast<std::uintptr_t>(session));
    return ok(out);
}

template <> Answer operation<Proc::CloseSession>(Connection& c, SessionIn& in)
{
    DWORD result = CloseNtmsSession(own(c, in.session));
    if (result == 0) c.sessions.erase(reinterpret_cast<std::uintptr_t>(in.session));
    return ok(ResultOut{result});
}

template <> Answer operation<Proc::CreatePool>(Connection& c, CreatePoolIn& in)
{
    IdOut out;
    out.result = CreateNtmsMediaPoolA(own(c, in.session), in.name ? in.name->c_str() : nullptr, pointer(in.mediaType),
                                      in.action, nullptr, in.wantsId ? &out.id : nullptr);
    return ok(out);
}

template <> Answer operation<Proc::DeletePool>(Connection& c, ObjectIn& in)
{
    return ok(ResultOut{DeleteNtmsMediaPool(own(c, in.session), pointer(in.object))});
}

template <> Answer operation<Proc::Enumerate>(Connection& c, EnumerateIn& in)
{
    // The list is the service's own, as long as the caller says its list
    // is but no longer than what the listing holds: a caller that claims
    // room for millions costs what the answer carries, no more.
    constexpr DWORD kMostIds = (kMaxMessage - 64) / sizeof(NTMS_GUID);
    DWORD holds = 0;
    {
        auto world = detail::lockWorld();
        detail::enumerate(pointer(in.container), in.type, in.options, nullptr, holds);
    }
    std::vector<NTMS_GUID> list;
    // (A list of one at least, so that an empty listing has a list to name.)
    if (in.hasList && in.listSize && *in.listSize)
        list.resize(std::max<DWORD>(1, std::min({*in.listSize, holds, kMostIds})));
    // The room the caller named is passed on as it is (the call records it):
    // the operation copies no more than the listing holds, which the list
    // has room for, since nothing changes the world while serve is held.
    std::optional<DWORD> size = in.listSize;
    if (size) *size = std::min(*size, kMostIds);
    EnumerateOut out;
    out.result = EnumerateNtmsObject(own(c, in.session), pointer(in.container), in.hasList ? list.data() : nullptr,
                                     size ? &*size : nullptr, in.type, in.options);
    out.listSize = size;
    // A list that was too short comes back filled as far as it goes.
    if ((out.result == 0 || out.result == ERROR_INSUFFICIENT_BUFFER) && size) {
        list.resize(std::min<size_t>(*size, list.size()));
        out.list = std::move(list);
    }
    if (out.result == ERROR_INSUFFICIENT_BUFFER && in.listSize && *in.listSize > kMostIds && *size <= *in.listSize)
        return error("the list is too long for one answer");
    return ok(out);
}

template <> Answer operation<Proc::GetInformation>(Connection& c, InformationIn& in)
{
    NTMS_OBJECTINFORMATIONA info;
    if (in.record && !recordFromBytes(*in.record, info)) return malformed();
    InformationOut out;
    out.result = GetNtmsObjectInformationA(own(c, in.session), pointer(in.object), in.record ? &info : nullptr);
    if (out.result == 0 && in.record) out.record.assign(reinterpret_cast<const char*>(&info), sizeof info);
    return ok(out);
}

template <> Answer operation<Proc::SetInformation>(Connection& c, InformationIn& in)
{
    NTMS_OBJECTINFORMATIONA info;
    if (in.record && !recordFromBytes(*in.record, info)) return malformed();
    InformationOut out;
    out.result = SetNtmsObjectInformationA(own(c, in.session), pointer(in.object), in.record ? &info : nullptr);
    return ok(out);
}

template <> Answer operation<Proc::Allocate>(Connection& c, AllocateIn& in)
{
    IdOut out;
    if (in.media) out.id = *in.media; // NTMS_ALLOCATE_NEXT reads the logical media it follows
    out.result = AllocateNtmsMedia(own(c, in.session), pointer(in.pool), pointer(in.partition),
                                   in.wantsId ? &out.id : nullptr, in.options, in.timeout, nullptr);
    out.waited = detail::takeWait();
    return ok(out);
}

template <> Answer operation<Proc::Deallocate>(Connection& c, DeallocateIn& in)
{
    return ok(ResultOut{DeallocateNtmsMedia(own(c, in.session), pointer(in.media), in.options)});
}

template <> Answer operation<Proc::Move>(Connection& c, MoveIn& in)
{
    return ok(ResultOut{MoveToNtmsMediaPool(own(c, in.session), pointer(in.media), pointer(in.pool))});
}

template <> Answer operation<Proc::Mount>(Connection& c, MountIn& in)
{
    IdOut out;
    out.result = MountNtmsMedia(own(c, in.session), pointer(in.media), pointer(in.drive), in.count, in.options,
                                in.priority, in.timeout, nullptr);
    if (in.drive) out.id = *in.drive;
    out.waited = detail::takeWait();
    return ok(out);
}

template <> Answer operation<Proc::Dismount>(Connection& c, DismountIn& in)
{
    return ok(ResultOut{DismountNtmsMedia(own(c, in.session), pointer(in.media), in.count, in.options)});
}

template <> Answer operation<Proc::UpdateOmid>(Connection& c, OmidIn& in)
{
    if (in.bytes && in.bytes->size() != in.numberOfBytes) return malformed();
    return ok(ResultOut{UpdateNtmsOmidInfo(own(c, in.session), pointer(in.media), in.labelType, in.numberOfBytes,
                                           in.bytes ? in.bytes->data() : nullptr)});
}

template <> Answer operation<Proc::SubmitRequestA>(Connection& c, RequestAIn& in)
{
    IdOut out;
    out.result = SubmitNtmsOperatorRequestA(own(c, in.session), in.request, in.message ? in.message->c_str() : nullptr,
                                            pointer(in.arg1), pointer(in.arg2), in.wantsId ? &out.id : nullptr);
    return ok(out);
}

template <> Answer operation<Proc::SubmitRequestW>(Connection& c, RequestWIn& in)
{
    std::vector<WCHAR> text;
    if (in.message) {
        text.assign(in.message->begin(), in.message->end());
        text.push_back(0);
    }
    IdOut out;
    out.result = SubmitNtmsOperatorRequestW(own(c, in.session), in.request, in.message ? text.data() : nullptr,
                                            pointer(in.arg1), pointer(in.arg2), in.wantsId ? &out.id : nullptr);
    return ok(out);
}

template <Proc P> Answer readAndServe(Connection& c, Reader& r)
{
    typename Operation<P>::In in;
    if (!read(r, in)) return malformed();
    return operation<P>(c, in);
}

// ---- control -----------------------------------------------------------------------

// The function of each generic control row, as its signature names it
// (which also picks one of overloads).
template <Proc P> struct Control;
#define RSMSIM_CONTROL_ROW(procedure, number, function, ...)                                                           \
    template <> struct Control<Proc::procedure> {                                                                      \
        using Signature = __VA_ARGS__;                                                                                 \
        static constexpr Signature* call = &::rsmsim::function;                                                        \
    };
#define RSMSIM_NOT_GENERIC(...)
RSMSIM_PROCEDURES(RSMSIM_NOT_GENERIC, RSMSIM_CONTROL_ROW, RSMSIM_NOT_GENERIC)
#undef RSMSIM_CONTROL_ROW
#undef RSMSIM_NOT_GENERIC

// Reads the function's parameters, calls it, answers its result.
template <class R, class... A> Answer callControl(R (*function)(A...), Reader& r)
{
    CarriedArguments<A...> in;
    if (!read(r, in)) return malformed();
    return std::apply(
        [&](auto&... wire) {
            if constexpr (std::is_void_v<R>) {
                function(Carried<std::decay_t<A>>::take(wire)...);
                return ok(Nothing{});
            } else {
                return ok(Carried<R>::put(function(Carried<std::decay_t<A>>::take(wire)...)));
            }
        },
        in);
}

template <Proc P> Answer controlCall(Shared&, Reader& r) { return callControl(Control<P>::call, r); }

template <> Answer controlCall<Proc::Reset>(Shared& shared, Reader& r)
{
    Nothing in;
    if (!read(r, in)) return malformed();
    rsmsim::reset();
    // The sessions went with the world; handles start again from 1.
    for (Connection* connection : shared.connections)
        connection->sessions.clear();
    return ok(Nothing{});
}

template <> Answer controlCall<Proc::SaveWorld>(Shared&, Reader& r)
{
    Nothing in;
    if (!read(r, in)) return malformed();
    std::string text = rsmsim::saveWorld();
    if (text.size() > kMaxMessage - 64) return error("the world is too large for one answer; export it instead");
    return ok(TextIn{text});
}

template <> Answer controlCall<Proc::LoadWorld>(Shared&, Reader& r)
{
    TextIn in;
    if (!read(r, in)) return malformed();
    LoadOut out;
    out.ok = rsmsim::loadWorld(in.text, out.error);
    return ok(out);
}

template <> Answer controlCall<Proc::Peek>(Shared&, Reader& r)
{
    GuidIn in;
    if (!read(r, in)) return malformed();
    NTMS_OBJECTINFORMATIONA info;
    PeekOut out;
    out.found = rsmsim::peek(in.id, info);
    if (out.found) out.record.assign(reinterpret_cast<const char*>(&info), sizeof info);
    return ok(out);
}

template <> Answer controlCall<Proc::AddCartridge>(Shared&, Reader& r)
{
    WireCartridgeSpec in;
    if (!read(r, in)) return malformed();
    // A media type's sides are counted in a WORD; more is no cartridge.
    if (in.sides.size() > 0xFFFF) return malformed();
    return ok(Carried<Cartridge>::put(rsmsim::addCartridge(Carried<CartridgeSpec>::take(in))));
}

Answer stop(Shared& shared, Reader& r)
{
    Nothing in;
    if (!read(r, in)) return malformed();
    shared.stopRequested = true;
    return ok(Nothing{});
}

Answer openConsole(Shared& shared, Reader& r)
{
    Nothing in;
    if (!read(r, in)) return malformed();
    std::string address, why;
    if (!shared.openConsole || !shared.openConsole(address, why)) {
        Writer w;
        w(Status::Refused, why.empty() ? std::string("this service has no console") : why);
        return Answer{w.bytes(), false};
    }
    return ok(TextIn{address});
}

Answer serviceStatus(Shared& shared, Reader& r)
{
    Nothing in;
    if (!read(r, in)) return malformed();
    ServiceStatusOut out;
    out.pid = static_cast<std::uint32_t>(::getpid());
    out.world = shared.world;
    out.socket = shared.socket;
    out.tcpPort = shared.tcpPort;
    auto now = std::chrono::steady_clock::now();
    out.uptimeSeconds =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - shared.started).count());
    // The connection that asks is not counted.
    out.connections = static_cast<std::uint32_t>(std::max(0, shared.greeted.load() - 1));
    for (const Connection* connection : shared.connections)
        out.sessions += static_cast<std::uint32_t>(connection->sessions.size());
    std::int64_t end = shared.idleEnd;
    if (end >= 0) {
        std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        out.idleSecondsLeft = static_cast<std::int32_t>(std::max<std::int64_t>(0, (end - nowMs + 999) / 1000));
    }
    return ok(out);
}

Answer serveTcp(Shared& shared, Reader& r)
{
    Nothing in;
    if (!read(r, in)) return malformed();
    TcpOut out;
    out.ok = shared.tcpPort != 0 || (shared.serveTcp && shared.serveTcp(out.error));
    out.port = shared.tcpPort;
    return ok(out);
}

// ---- dispatch ----------------------------------------------------------------------

} // namespace

Answer serveProcedure(Shared& shared, Connection& c, Proc proc, Reader& r)
{
#define RSMSIM_SERVE_OPERATION(procedure, ...)                                                                         \
    case Proc::procedure:                                                                                              \
        return readAndServe<Proc::procedure>(c, r);
#define RSMSIM_SERVE_CONTROL(procedure, ...)                                                                           \
    case Proc::procedure:                                                                                              \
        return controlCall<Proc::procedure>(shared, r);
    switch (proc) {
        RSMSIM_PROCEDURES(RSMSIM_SERVE_OPERATION, RSMSIM_SERVE_CONTROL, RSMSIM_SERVE_CONTROL)
    case Proc::Stop:
        return stop(shared, r);
    case Proc::ServiceStatus:
        return serviceStatus(shared, r);
    case Proc::ServeTcp:
        return serveTcp(shared, r);
    case Proc::OpenConsole:
        return openConsole(shared, r);
    default:
        return error("unknown procedure " + std::to_string(static_cast<unsigned>(proc)));
    }
#undef RSMSIM_SERVE_OPERATION
#undef RSMSIM_SERVE_CONTROL
}

Answer errorAnswer(const std::string& text) { return error(text); }

bool databaseWhole(Shared& shared)
{
    if (!shared.broken.empty()) return false;
    std::string problem = shared.commits.failure();
    if (problem.empty()) problem = shared.store.fileProblem();
    if (problem.empty()) return true;
    shared.broken = problem;
    shared.log.line("database error: " + problem + "; no request is served from now on");
    return false;
}

void dropConnection(Shared& shared, Connection& connection)
{
    std::lock_guard<std::mutex> hold(shared.serve);
    {
        auto world = detail::lockWorld();
        for (std::uintptr_t session : connection.sessions)
            detail::dropSession(reinterpret_cast<HANDLE>(session));
    }
    connection.sessions.clear();
    shared.connections.erase(&connection);
}

} // namespace rsmsim::service

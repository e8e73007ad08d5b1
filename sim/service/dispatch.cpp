// One request: its arguments read and checked, the operation or control
// call run against the model, its results written.  Nothing the client
// sends is trusted: every count is checked against the message, every
// record against its size, and a session is usable only by the connection
// that opened it.
#include "daemon.h"

#include "../src/service.h"

#include <rsmsim/control.h>

#include <stdexcept>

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

Answer operation(Connection& c, Proc proc, Reader& r)
{
    switch (proc) {
    case Proc::OpenSession: {
        OpenIn in;
        if (!read(r, in)) break;
        HANDLE session = OpenNtmsSessionA(nullptr, in.application ? in.application->c_str() : nullptr, in.options);
        OpenOut out{session, GetLastError()};
        if (session != INVALID_HANDLE_VALUE) c.sessions.insert(reinterpret_cast<std::uintptr_t>(session));
        return ok(out);
    }
    case Proc::CloseSession: {
        SessionIn in;
        if (!read(r, in)) break;
        DWORD result = CloseNtmsSession(own(c, in.session));
        if (result == 0) c.sessions.erase(reinterpret_cast<std::uintptr_t>(in.session));
        return ok(ResultOut{result});
    }
    case Proc::CreatePool: {
        CreatePoolIn in;
        if (!read(r, in)) break;
        IdOut out;
        out.result = CreateNtmsMediaPoolA(own(c, in.session), in.name ? in.name->c_str() : nullptr,
                                          pointer(in.mediaType), in.action, nullptr, in.wantsId ? &out.id : nullptr);
        return ok(out);
    }
    case Proc::DeletePool: {
        ObjectIn in;
        if (!read(r, in)) break;
        return ok(ResultOut{DeleteNtmsMediaPool(own(c, in.session), pointer(in.object))});
    }
    case Proc::Enumerate: {
        EnumerateIn in;
        if (!read(r, in)) break;
        // The list is the service's own, as large as the caller says its
        // list is, but never larger than an answer can carry.
        constexpr DWORD kMostIds = (kMaxMessage - 64) / sizeof(NTMS_GUID);
        std::vector<NTMS_GUID> list;
        if (in.hasList && in.listSize) list.resize(std::min(*in.listSize, kMostIds));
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
    case Proc::GetInformation:
    case Proc::SetInformation: {
        InformationIn in;
        if (!read(r, in)) break;
        NTMS_OBJECTINFORMATIONA info;
        if (in.record && !recordFromBytes(*in.record, info)) break;
        InformationOut out;
        if (proc == Proc::GetInformation) {
            out.result = GetNtmsObjectInformationA(own(c, in.session), pointer(in.object), in.record ? &info : nullptr);
            if (out.result == 0 && in.record) out.record.assign(reinterpret_cast<const char*>(&info), sizeof info);
        } else {
            out.result = SetNtmsObjectInformationA(own(c, in.session), pointer(in.object), in.record ? &info : nullptr);
        }
        return ok(out);
    }
    case Proc::Allocate: {
        AllocateIn in;
        if (!read(r, in)) break;
        IdOut out;
        if (in.media) out.id = *in.media; // NTMS_ALLOCATE_NEXT reads the logical media it follows
        out.result = AllocateNtmsMedia(own(c, in.session), pointer(in.pool), pointer(in.partition),
                                       in.wantsId ? &out.id : nullptr, in.options, in.timeout, nullptr);
        out.waited = detail::takeWait();
        return ok(out);
    }
    case Proc::Deallocate: {
        DeallocateIn in;
        if (!read(r, in)) break;
        return ok(ResultOut{DeallocateNtmsMedia(own(c, in.session), pointer(in.media), in.options)});
    }
    case Proc::Move: {
        MoveIn in;
        if (!read(r, in)) break;
        return ok(ResultOut{MoveToNtmsMediaPool(own(c, in.session), pointer(in.media), pointer(in.pool))});
    }
    case Proc::Mount: {
        MountIn in;
        if (!read(r, in)) break;
        IdOut out;
        out.result = MountNtmsMedia(own(c, in.session), pointer(in.media), pointer(in.drive), in.count, in.options,
                                    in.priority, in.timeout, nullptr);
        if (in.drive) out.id = *in.drive;
        out.waited = detail::takeWait();
        return ok(out);
    }
    case Proc::Dismount: {
        DismountIn in;
        if (!read(r, in)) break;
        return ok(ResultOut{DismountNtmsMedia(own(c, in.session), pointer(in.media), in.count, in.options)});
    }
    case Proc::UpdateOmid: {
        OmidIn in;
        if (!read(r, in)) break;
        if (in.bytes && in.bytes->size() != in.numberOfBytes) break;
        return ok(ResultOut{UpdateNtmsOmidInfo(own(c, in.session), pointer(in.media), in.labelType, in.numberOfBytes,
                                               in.bytes ? in.bytes->data() : nullptr)});
    }
    case Proc::SubmitRequestA: {
        RequestAIn in;
        if (!read(r, in)) break;
        IdOut out;
        out.result =
            SubmitNtmsOperatorRequestA(own(c, in.session), in.request, in.message ? in.message->c_str() : nullptr,
                                       pointer(in.arg1), pointer(in.arg2), in.wantsId ? &out.id : nullptr);
        return ok(out);
    }
    case Proc::SubmitRequestW: {
        RequestWIn in;
        if (!read(r, in)) break;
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
    default:
        return error("unknown procedure " + std::to_string(static_cast<unsigned>(proc)));
    }
    return error("malformed arguments");
}

Answer controlCall(Shared& shared, Proc proc, Reader& r)
{
    switch (proc) {
    case Proc::Reset: {
        Nothing in;
        if (!read(r, in)) break;
        rsmsim::reset();
        // The sessions went with the world; handles start again from 1.
        for (Connection* connection : shared.connections)
            connection->sessions.clear();
        return ok(Nothing{});
    }
    case Proc::SaveWorld: {
        Nothing in;
        if (!read(r, in)) break;
        std::string text = rsmsim::saveWorld();
        if (text.size() > kMaxMessage - 64) return error("the world is too large for one answer; export it instead");
        return ok(TextIn{text});
    }
    case Proc::LoadWorld: {
        TextIn in;
        if (!read(r, in)) break;
        LoadOut out;
        out.ok = rsmsim::loadWorld(in.text, out.error);
        return ok(out);
    }
    case Proc::Peek: {
        GuidIn in;
        if (!read(r, in)) break;
        NTMS_OBJECTINFORMATIONA info;
        PeekOut out;
        out.found = rsmsim::peek(in.id, info);
        if (out.found) out.record.assign(reinterpret_cast<const char*>(&info), sizeof info);
        return ok(out);
    }
    case Proc::ObjectType: {
        GuidIn in;
        if (!read(r, in)) break;
        return ok(DwordOut{rsmsim::objectType(in.id)});
    }
    case Proc::OperatorRequests: {
        Nothing in;
        if (!read(r, in)) break;
        RequestsOut out;
        for (auto& request : rsmsim::operatorRequests())
            out.requests.push_back(WireRequest{std::move(request)});
        return ok(out);
    }
    case Proc::OpenSessions: {
        Nothing in;
        if (!read(r, in)) break;
        return ok(SessionsOut{rsmsim::openSessions()});
    }
    case Proc::SessionApplication: {
        SessionIn in;
        if (!read(r, in)) break;
        return ok(TextIn{rsmsim::sessionApplication(in.session)});
    }
    case Proc::InjectFault: {
        FaultIn in;
        if (!read(r, in)) break;
        rsmsim::injectFault(in.op, in.result, in.nth, pointer(in.object));
        return ok(Nothing{});
    }
    case Proc::ClearFaults:
    case Proc::ClearCalls: {
        Nothing in;
        if (!read(r, in)) break;
        proc == Proc::ClearFaults ? rsmsim::clearFaults() : rsmsim::clearCalls();
        return ok(Nothing{});
    }
    case Proc::Calls: {
        Nothing in;
        if (!read(r, in)) break;
        CallsOut out;
        for (auto& call : rsmsim::calls())
            out.calls.push_back(WireCall{std::move(call)});
        return ok(out);
    }
    case Proc::SetCallLog: {
        FlagIn in;
        if (!read(r, in)) break;
        rsmsim::setCallLog(in.on);
        return ok(Nothing{});
    }
    case Proc::OmidLabel: {
        GuidIn in;
        if (!read(r, in)) break;
        OmidOut out;
        if (auto label = rsmsim::omidLabel(in.id)) out.label = WireOmidLabel{*label};
        return ok(out);
    }
    case Proc::FindPool: {
        TextIn in;
        if (!read(r, in)) break;
        return ok(FindPoolOut{rsmsim::findPool(in.text)});
    }
    case Proc::PoolPath: {
        GuidIn in;
        if (!read(r, in)) break;
        return ok(TextIn{rsmsim::poolPath(in.id)});
    }
    case Proc::AddMediaType: {
        MediaTypeIn in;
        if (!read(r, in)) break;
        return ok(GuidOut{rsmsim::addMediaType(in.name, in.sides)});
    }
    case Proc::AddLibrary: {
        WireLibrarySpec in;
        if (!read(r, in)) break;
        return ok(GuidOut{rsmsim::addLibrary(in.spec)});
    }
    case Proc::AddLibraryMediaType: {
        TwoIdsIn in;
        if (!read(r, in)) break;
        rsmsim::addLibraryMediaType(in.first, in.second);
        return ok(Nothing{});
    }
    case Proc::SetLibraryState: {
        IdDwordIn in;
        if (!read(r, in)) break;
        rsmsim::setLibraryState(in.id, in.value);
        return ok(Nothing{});
    }
    case Proc::AddDrive: {
        IdTextIn in;
        if (!read(r, in)) break;
        return ok(GuidOut{rsmsim::addDrive(in.id, in.text)});
    }
    case Proc::AddSlot: {
        IdDwordIn in;
        if (!read(r, in)) break;
        return ok(GuidOut{rsmsim::addSlot(in.id, in.value)});
    }
    case Proc::AddPool: {
        PoolIn in;
        if (!read(r, in)) break;
        return ok(GuidOut{rsmsim::addPool(in.path, in.poolType, pointer(in.mediaType))});
    }
    case Proc::FreePool:
    case Proc::ImportPool: {
        GuidIn in;
        if (!read(r, in)) break;
        return ok(GuidOut{proc == Proc::FreePool ? rsmsim::freePool(in.id) : rsmsim::importPool(in.id)});
    }
    case Proc::AddCartridge: {
        WireCartridgeSpec in;
        if (!read(r, in)) break;
        // A media type's sides are counted in a WORD; more is no cartridge.
        if (in.sides.size() > 0xFFFF) break;
        in.spec.sides.clear();
        for (const auto& side : in.sides)
            in.spec.sides.push_back(side.side);
        return ok(WireCartridge{rsmsim::addCartridge(in.spec)});
    }
    case Proc::LoadDrive: {
        LoadDriveIn in;
        if (!read(r, in)) break;
        rsmsim::loadDrive(in.drive, in.side, in.state);
        return ok(Nothing{});
    }
    case Proc::BuildDefaultWorld: {
        Nothing in;
        if (!read(r, in)) break;
        WireDefaultWorld out{rsmsim::buildDefaultWorld(), {}};
        for (const auto& cartridge : out.world.cartridges)
            out.cartridges.push_back(WireCartridge{cartridge});
        return ok(out);
    }
    case Proc::SetPoolType:
    case Proc::SetDriveState: {
        IdDwordIn in;
        if (!read(r, in)) break;
        proc == Proc::SetPoolType ? rsmsim::setPoolType(in.id, in.value) : rsmsim::setDriveState(in.id, in.value);
        return ok(Nothing{});
    }
    case Proc::SetFullWidthTexts: {
        FlagIn in;
        if (!read(r, in)) break;
        rsmsim::setFullWidthTexts(in.on);
        return ok(Nothing{});
    }
    case Proc::InjectFaultAtCall: {
        FaultAtCallIn in;
        if (!read(r, in)) break;
        rsmsim::injectFaultAtCall(in.result, in.nth);
        return ok(Nothing{});
    }
    case Proc::InjectEmptyListing: {
        EmptyListingIn in;
        if (!read(r, in)) break;
        rsmsim::injectEmptyListing(in.nth, pointer(in.container));
        return ok(Nothing{});
    }
    case Proc::PendingFaults: {
        Nothing in;
        if (!read(r, in)) break;
        PendingOut out;
        for (const auto& fault : rsmsim::pendingFaults())
            out.pending.push_back(WirePendingFault{fault});
        return ok(out);
    }
    case Proc::FiredFaults: {
        Nothing in;
        if (!read(r, in)) break;
        FiredOut out;
        for (const auto& fault : rsmsim::firedFaults())
            out.fired.push_back(WireFiredFault{fault});
        return ok(out);
    }
    case Proc::AnswerRequest: {
        AnswerIn in;
        if (!read(r, in)) break;
        rsmsim::answerOperatorRequest(in.request, in.satisfied);
        return ok(Nothing{});
    }
    case Proc::RemoveCartridge: {
        GuidIn in;
        if (!read(r, in)) break;
        rsmsim::removeCartridge(in.id);
        return ok(Nothing{});
    }
    case Proc::InjectCartridge: {
        InjectIn in;
        if (!read(r, in)) break;
        return ok(GuidOut{rsmsim::injectCartridge(in.library, in.barCode, in.slot)});
    }
    case Proc::Stop: {
        Nothing in;
        if (!read(r, in)) break;
        shared.stopRequested = true;
        return ok(Nothing{});
    }
    default:
        return error("unknown procedure " + std::to_string(static_cast<unsigned>(proc)));
    }
    return error("malformed arguments");
}

} // namespace

Answer handleRequest(Shared& shared, Connection& connection, const std::string& request)
{
    Reader reader(request);
    Proc proc{};
    if (!reader(proc)) return error("a request names its procedure first");
    std::lock_guard<std::mutex> hold(shared.serve);
    Answer answer;
    try {
        if (proc == Proc::Hello) return error("the handshake comes once, first");
        auto number = static_cast<unsigned>(proc);
        answer = number < static_cast<unsigned>(Proc::Reset) ? operation(connection, proc, reader)
                                                             : controlCall(shared, proc, reader);
    } catch (const std::invalid_argument& refused) {
        Writer w;
        w(Status::Refused, std::string(refused.what()));
        answer = Answer{w.bytes(), false};
    }
    std::string why;
    if (!persistChanges(shared.store, why)) {
        // The model is ahead of the disk now: no answer, no further service.
        std::fprintf(stderr, "rsmsimd: cannot write the world: %s\n", why.c_str());
        std::_Exit(70);
    }
    return answer;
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

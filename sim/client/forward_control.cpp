// The control calls of a process whose world lives in a service.
#include "client.h"

namespace rsmsim::client {

using namespace wire;

namespace {

Id optionalId(const NTMS_GUID* id) { return id ? Id(*id) : std::nullopt; }

} // namespace

void reset() { control<Nothing>(Proc::Reset, Nothing{}); }

std::string saveWorld() { return control<TextIn>(Proc::SaveWorld, Nothing{}).text; }

bool loadWorld(const std::string& json, std::string& error)
{
    LoadOut out = control<LoadOut>(Proc::LoadWorld, TextIn{json});
    error = out.error;
    return out.ok;
}

bool peek(const NTMS_GUID& id, NTMS_OBJECTINFORMATIONA& info)
{
    PeekOut out = control<PeekOut>(Proc::Peek, GuidIn{id});
    if (!out.found) return false;
    if (out.record.size() != sizeof info) controlFailed("the service answered a record of another size");
    std::memcpy(&info, out.record.data(), sizeof info);
    return true;
}

DWORD objectType(const NTMS_GUID& id) { return control<DwordOut>(Proc::ObjectType, GuidIn{id}).value; }

std::vector<OperatorRequest> operatorRequests()
{
    std::vector<OperatorRequest> requests;
    for (auto& request : control<RequestsOut>(Proc::OperatorRequests, Nothing{}).requests)
        requests.push_back(std::move(request.request));
    return requests;
}

std::vector<HANDLE> openSessions() { return control<SessionsOut>(Proc::OpenSessions, Nothing{}).sessions; }

std::string sessionApplication(HANDLE session)
{
    return control<TextIn>(Proc::SessionApplication, SessionIn{session}).text;
}

void injectFault(Op op, DWORD result, unsigned nth, const NTMS_GUID* object)
{
    control<Nothing>(Proc::InjectFault, FaultIn{op, result, nth, optionalId(object)});
}

void clearFaults() { control<Nothing>(Proc::ClearFaults, Nothing{}); }

void injectFaultAtCall(DWORD result, unsigned nth)
{
    control<Nothing>(Proc::InjectFaultAtCall, FaultAtCallIn{result, nth});
}

void injectEmptyListing(unsigned nth, const NTMS_GUID* container)
{
    control<Nothing>(Proc::InjectEmptyListing, EmptyListingIn{nth, optionalId(container)});
}

std::vector<PendingFault> pendingFaults()
{
    std::vector<PendingFault> pending;
    for (auto& one : control<PendingOut>(Proc::PendingFaults, Nothing{}).pending)
        pending.push_back(one.fault);
    return pending;
}

std::vector<FiredFault> firedFaults()
{
    std::vector<FiredFault> fired;
    for (auto& one : control<FiredOut>(Proc::FiredFaults, Nothing{}).fired)
        fired.push_back(one.fault);
    return fired;
}

void setPoolType(const NTMS_GUID& pool, DWORD poolType)
{
    control<Nothing>(Proc::SetPoolType, IdDwordIn{pool, poolType});
}

void setDriveState(const NTMS_GUID& drive, DWORD state)
{
    control<Nothing>(Proc::SetDriveState, IdDwordIn{drive, state});
}

void setFullWidthTexts(bool on) { control<Nothing>(Proc::SetFullWidthTexts, FlagIn{on}); }

std::vector<Call> calls()
{
    std::vector<Call> log;
    for (auto& call : control<CallsOut>(Proc::Calls, Nothing{}).calls)
        log.push_back(std::move(call.call));
    return log;
}

void clearCalls() { control<Nothing>(Proc::ClearCalls, Nothing{}); }

void setCallLog(bool enabled) { control<Nothing>(Proc::SetCallLog, FlagIn{enabled}); }

std::optional<OmidLabel> omidLabel(const NTMS_GUID& logicalMedia)
{
    OmidOut out = control<OmidOut>(Proc::OmidLabel, GuidIn{logicalMedia});
    if (!out.label) return std::nullopt;
    return out.label->label;
}

std::optional<NTMS_GUID> findPool(const std::string& path)
{
    return control<FindPoolOut>(Proc::FindPool, TextIn{path}).pool;
}

std::string poolPath(const NTMS_GUID& pool) { return control<TextIn>(Proc::PoolPath, GuidIn{pool}).text; }

NTMS_GUID addMediaType(const std::string& name, DWORD sides)
{
    return control<GuidOut>(Proc::AddMediaType, MediaTypeIn{name, sides}).id;
}

NTMS_GUID addLibrary(const LibrarySpec& spec) { return control<GuidOut>(Proc::AddLibrary, WireLibrarySpec{spec}).id; }

void addLibraryMediaType(const NTMS_GUID& library, const NTMS_GUID& mediaType)
{
    control<Nothing>(Proc::AddLibraryMediaType, TwoIdsIn{library, mediaType});
}

void setLibraryState(const NTMS_GUID& library, DWORD operationalState)
{
    control<Nothing>(Proc::SetLibraryState, IdDwordIn{library, operationalState});
}

NTMS_GUID addDrive(const NTMS_GUID& library, const std::string& deviceName)
{
    return control<GuidOut>(Proc::AddDrive, IdTextIn{library, deviceName}).id;
}

NTMS_GUID addSlot(const NTMS_GUID& library, DWORD number)
{
    return control<GuidOut>(Proc::AddSlot, IdDwordIn{library, number}).id;
}

NTMS_GUID addPool(const std::string& path, DWORD poolType, const NTMS_GUID* mediaType)
{
    return control<GuidOut>(Proc::AddPool, PoolIn{path, poolType, optionalId(mediaType)}).id;
}

NTMS_GUID freePool(const NTMS_GUID& mediaType) { return control<GuidOut>(Proc::FreePool, GuidIn{mediaType}).id; }

NTMS_GUID importPool(const NTMS_GUID& mediaType) { return control<GuidOut>(Proc::ImportPool, GuidIn{mediaType}).id; }

Cartridge addCartridge(const CartridgeSpec& spec)
{
    WireCartridgeSpec in{spec, {}};
    for (const auto& side : spec.sides)
        in.sides.push_back(WireSideSpec{side});
    return control<WireCartridge>(Proc::AddCartridge, in).cartridge;
}

void loadDrive(const NTMS_GUID& drive, const NTMS_GUID& side, DWORD state)
{
    control<Nothing>(Proc::LoadDrive, LoadDriveIn{drive, side, state});
}

DefaultWorld buildDefaultWorld()
{
    WireDefaultWorld out = control<WireDefaultWorld>(Proc::BuildDefaultWorld, Nothing{});
    for (auto& cartridge : out.cartridges)
        out.world.cartridges.push_back(std::move(cartridge.cartridge));
    return out.world;
}

void answerOperatorRequest(const NTMS_GUID& request, bool satisfied)
{
    control<Nothing>(Proc::AnswerRequest, AnswerIn{request, satisfied});
}

void removeCartridge(const NTMS_GUID& physical) { control<Nothing>(Proc::RemoveCartridge, GuidIn{physical}); }

NTMS_GUID injectCartridge(const NTMS_GUID& library, const std::string& barCode, DWORD slotNumber)
{
    return control<GuidOut>(Proc::InjectCartridge, InjectIn{library, barCode, slotNumber}).id;
}

} // namespace rsmsim::client

// UpdateNtmsOmidInfo: keeps the label information of a logical media and,
// for an ANSI tape label, takes the volume's label id from it.
#include "forward.h"
#include "service.h"

using namespace rsmsim;
using namespace rsmsim::detail;

namespace {

// The volume serial of an ANSI "VOL1" label: six characters from offset 4,
// trailing blanks removed.  Empty when the bytes are no such label.
bool ansiVolumeSerial(const std::vector<std::uint8_t>& bytes, std::string& serial)
{
    if (bytes.size() < 10 || std::memcmp(bytes.data(), "VOL1", 4) != 0) return false;
    serial.assign(reinterpret_cast<const char*>(bytes.data()) + 4, 6);
    while (!serial.empty() && serial.back() == ' ')
        serial.pop_back();
    return true;
}

} // namespace

extern "C" {

DWORD WINAPI UpdateNtmsOmidInfo(HANDLE session, LPNTMS_GUID mediaId, DWORD labelType, DWORD numberOfBytes,
                                LPVOID buffer)
{
    RSMSIM_FORWARD(UpdateNtmsOmidInfo(session, mediaId, labelType, numberOfBytes, buffer));
    auto hold = lockWorld();
    Call call = startCall(Op::UpdateNtmsOmidInfo, session, mediaId);
    call.size = numberOfBytes;
    call.options = labelType;
    call.result = [&]() -> DWORD {
        if (auto fault = takeFault(Op::UpdateNtmsOmidInfo, mediaId)) return *fault;
        if (!sessionOpen(session)) return ERROR_INVALID_HANDLE;
        if (!mediaId || (numberOfBytes > 0 && !buffer)) return ERROR_INVALID_PARAMETER;
        World& w = world();
        LogicalMediaState* logical = find(w.logicalMedia, *mediaId);
        if (!logical) return ERROR_OBJECT_NOT_FOUND;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        logical->hasOmid = true;
        logical->omidLabelType = labelType;
        logical->omidBytes.assign(bytes, bytes + numberOfBytes);
        touch(*mediaId);
        touch(logical->sides.front());
        std::string serial;
        if (ansiVolumeSerial(logical->omidBytes, serial))
            for (const auto& side : logical->sides)
                w.partitions.at(side).labelId = serial;
        return 0;
    }();
    return finish(call);
}

} // extern "C"

namespace rsmsim {

std::optional<OmidLabel> omidLabel(const NTMS_GUID& logicalMedia)
{
    RSMSIM_FORWARD(omidLabel(logicalMedia));
    auto hold = lockWorld();
    const LogicalMediaState* logical = find(world().logicalMedia, logicalMedia);
    if (!logical || !logical->hasOmid) return std::nullopt;
    return OmidLabel{logical->omidLabelType, logical->omidBytes};
}

} // namespace rsmsim

// UpdateNtmsOmidInfo: keeps the label information of a logical media and
// writes the label that RSM takes from it (id, type and information) to its
// sides: an ANSI tape label as the stand-in's one label library claims it,
// or a file system's label.
#include "model/operations.h"

#include <algorithm>
#include <cstdio>

using namespace rsmsim;
using namespace rsmsim::detail;

namespace {

// The label type under which the stand-in's one media label library claims
// ANSI tape labels.
constexpr const char* kAnsiLabelType = "VRX Standard Label";

// The volume serial of an ANSI "VOL1" label: six characters from offset 4,
// trailing blanks removed.  False when the bytes are no such label.
bool ansiVolumeSerial(const std::vector<std::uint8_t>& bytes, std::string& serial)
{
    if (bytes.size() < 10 || std::memcmp(bytes.data(), "VOL1", 4) != 0) return false;
    serial.assign(reinterpret_cast<const char*>(bytes.data()) + 4, 6);
    while (!serial.empty() && serial.back() == ' ')
        serial.pop_back();
    return true;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

std::string narrowed(const WCHAR* text, size_t size)
{
    std::string narrow;
    for (size_t i = 0; i < size && text[i]; ++i)
        narrow.push_back(text[i] < 256 ? static_cast<char>(text[i]) : '?');
    return narrow;
}

struct SideLabel {
    std::string id;
    std::string type;
    std::string info;
};

// What RSM keeps with the sides for a label.  A raw label is claimed by the
// label library that recognizes it; one that none recognizes leaves the
// sides' label as it was.
std::optional<SideLabel> sideLabel(DWORD labelType, const std::vector<std::uint8_t>& bytes)
{
    if (labelType == NTMS_OMID_TYPE_FILESYSTEM_INFO) {
        if (bytes.size() != sizeof(NTMS_FILESYSTEM_INFO)) return std::nullopt;
        NTMS_FILESYSTEM_INFO fs;
        std::memcpy(&fs, bytes.data(), sizeof fs);
        char serial[9];
        std::snprintf(serial, sizeof serial, "%08X", static_cast<unsigned>(fs.SerialNumber));
        return SideLabel{narrowed(fs.VolumeName, 256), narrowed(fs.FileSystemType, 64), serial};
    }
    SideLabel label;
    if (!ansiVolumeSerial(bytes, label.id)) return std::nullopt;
    label.type = kAnsiLabelType;
    label.info = trimmed(std::string(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 80)));
    return label;
}

// RSM takes label bytes of any number, none included, and leaves them to
// its label libraries: a file-system label of another size is kept but
// claimed by none.  Bytes behind a null pointer cannot be read at all.
DWORD checkLabel(DWORD labelType, DWORD numberOfBytes, const void* buffer)
{
    if (labelType != NTMS_OMID_TYPE_RAW_LABEL && labelType != NTMS_OMID_TYPE_FILESYSTEM_INFO)
        return ERROR_INVALID_PARAMETER;
    return numberOfBytes > 0 && !buffer ? ERROR_INVALID_PARAMETER : 0;
}

} // namespace

namespace rsmsim::detail {

DWORD writeOmid(const NTMS_GUID& mediaId, DWORD labelType, DWORD numberOfBytes, const void* buffer)
{
    World& w = world();
    LogicalMediaState* logical = find(w.logicalMedia, mediaId);
    if (!logical) return ERROR_INVALID_MEDIA;
    if (DWORD error = checkLabel(labelType, numberOfBytes, buffer)) return error;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    logical->hasOmid = true;
    logical->omidLabelType = labelType;
    if (numberOfBytes > 0)
        logical->omidBytes.assign(bytes, bytes + numberOfBytes);
    else
        logical->omidBytes.clear();
    touch(mediaId);
    if (auto label = sideLabel(labelType, logical->omidBytes))
        for (const auto& side : logical->sides) {
            PartitionState& partition = w.partitions.at(side);
            partition.labelId = label->id;
            partition.labelType = label->type;
            partition.labelInfo = label->info;
            touch(side);
        }
    return 0;
}

std::optional<OmidLabel> omidLabel(const NTMS_GUID& logicalMedia)
{
    const LogicalMediaState* logical = find(world().logicalMedia, logicalMedia);
    if (!logical || !logical->hasOmid) return std::nullopt;
    return OmidLabel{logical->omidLabelType, logical->omidBytes};
}

} // namespace rsmsim::detail

// The wide forms of the session open, the pool creation and the object
// information: each takes its texts to the ANSI form, calls that form and
// brings its texts back.  A byte stands for the character of the same value
// both ways (the stand-in's code page); a character above 255 cannot be
// shown in one byte and becomes '?'.
#include "rehearsal/rehearsal.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace rsmsim;
using namespace rsmsim::detail;

namespace {

// Reading ends at the first zero character or after size characters, whichever comes first. The
// characters 0x41, 0xE9 and 0x20AC become the bytes 0x41, 0xE9 and '?'.
std::string narrowed(const WCHAR* text, size_t size)
{
    std::string narrow;
    // The bound is tested before text[i], so a fixed field filled to its last element without a
    // terminator is not read past its end. Callers holding only a pointer pass SIZE_MAX, and then
    // the terminator alone ends the loop.
    for (size_t i = 0; i < size && text[i]; ++i)
        narrow.push_back(text[i] < 256 ? static_cast<char>(text[i]) : '?');
    return narrow;
}

// Copies at most N - 1 characters, so the field ends in a zero even when the text is cut: "abcdef"
// into a field of 4 gives a, b, c, 0.
template <size_t N> void widen(WCHAR (&field)[N], const char* text, size_t size)
{
    size_t i = 0;
    // Each byte goes through unsigned char because a plain char may be signed: byte 0xE9 must
    // become 0x00E9, not the sign-extended 0xFFE9.
    for (; i < N - 1 && i < size && text[i]; ++i)
        field[i] = static_cast<unsigned char>(text[i]);
    // At least one element is left here, since i stops at N - 1. Clearing the whole rest also
    // removes what the field held before.
    for (; i < N; ++i)
        field[i] = 0;
}

// Takes the read bound from the source array itself, so the two fields may differ in length.
template <size_t N, size_t M> void widen(WCHAR (&field)[N], const char (&text)[M]) { widen(field, text, M); }

// M bounds the read of the wide field and N is the room in the byte field; the two are not
// interchangeable.
template <size_t N, size_t M> void narrow(char (&field)[N], const WCHAR (&text)[M])
{
    copyText(field, N, narrowed(text, M));
}

// The type-specific part, for the types the stand-in keeps.
void widenInfo(const NTMS_OBJECTINFORMATIONA& a, NTMS_OBJECTINFORMATIONW& w)
{
    // A type without a case leaves w.Info as the caller prepared it, which for
    // GetNtmsObjectInformationW is all zero.
    switch (a.dwType) {
    // Records that hold text are copied field by field, because their arrays have wider elements
    // in the wide form and the layouts differ. A field added to such a record needs its own line
    // here.
    case NTMS_DRIVE: {
        const auto& from = a.Info.Drive;
        auto& to = w.Info.Drive;
        to.Number = from.Number;
        to.State = from.State;
        to.DriveType = from.DriveType;
        widen(to.szDeviceName, from.szDeviceName);
        widen(to.szSerialNumber, from.szSerialNumber);
        widen(to.szRevision, from.szRevision);
        to.ScsiPort = from.ScsiPort;
        to.ScsiBus = from.ScsiBus;
        to.ScsiTarget = from.ScsiTarget;
        to.ScsiLun = from.ScsiLun;
        to.dwMountCount = from.dwMountCount;
        to.LastCleanedTs = from.LastCleanedTs;
        to.SavedPartitionId = from.SavedPartitionId;
        to.Library = from.Library;
        to.dwDeferDismountDelay = from.dwDeferDismountDelay;
        break;
    }
    case NTMS_PHYSICAL_MEDIA: {
        const auto& from = a.Info.PhysicalMedia;
        auto& to = w.Info.PhysicalMedia;
        to.CurrentLibrary = from.CurrentLibrary;
        to.MediaPool = from.MediaPool;
        to.Location = from.Location;
        to.LocationType = from.LocationType;
        to.MediaType = from.MediaType;
        to.HomeSlot = from.HomeSlot;
        widen(to.szBarCode, from.szBarCode);
        to.BarCodeState = from.BarCodeState;
        widen(to.szSequenceNumber, from.szSequenceNumber);
        to.MediaState = from.MediaState;
        to.dwNumberOfPartitions = from.dwNumberOfPartitions;
        to.dwMediaTypeCode = from.dwMediaTypeCode;
        to.dwDensityCode = from.dwDensityCode;
        to.MountedPartition = from.MountedPartition;
        break;
    }
    case NTMS_PARTITION: {
        const auto& from = a.Info.Partition;
        auto& to = w.Info.Partition;
        to.PhysicalMedia = from.PhysicalMedia;
        to.LogicalMedia = from.LogicalMedia;
        to.State = from.State;
        to.Side = from.Side;
        to.dwOmidLabelIdLength = from.dwOmidLabelIdLength;
        // The label id is raw bytes, not text: widen would stop at the first zero byte, so the
        // whole array is copied unchanged beside its length.
        std::memcpy(to.OmidLabelId, from.OmidLabelId, sizeof to.OmidLabelId);
        widen(to.szOmidLabelType, from.szOmidLabelType);
        widen(to.szOmidLabelInfo, from.szOmidLabelInfo);
        to.dwMountCount = from.dwMountCount;
        to.dwAllocateCount = from.dwAllocateCount;
        to.Capacity = from.Capacity;
        break;
    }
    // This record and the ones below hold no text that differs between the forms, so a plain
    // assignment carries them whole.
    case NTMS_LIBRARY:
        w.Info.Library = a.Info.Library;
        break;
    case NTMS_STORAGESLOT:
        w.Info.StorageSlot = a.Info.StorageSlot;
        break;
    case NTMS_LOGICAL_MEDIA:
        w.Info.LogicalMedia = a.Info.LogicalMedia;
        break;
    case NTMS_MEDIA_POOL:
        w.Info.MediaPool = a.Info.MediaPool;
        break;
    case NTMS_MEDIA_TYPE:
        w.Info.MediaType = a.Info.MediaType;
        break;
    default:
        break;
    }
}

// Builds the ANSI record from zero, with the ANSI size in dwSize. For types other than a media
// pool Info stays zero, so type-specific changes to them do not reach the ANSI form.
NTMS_OBJECTINFORMATIONA narrowedRecord(const NTMS_OBJECTINFORMATIONW& w)
{
    NTMS_OBJECTINFORMATIONA a{};
    a.dwSize = sizeof a;
    a.dwType = w.dwType;
    a.Created = w.Created;
    a.Modified = w.Modified;
    a.ObjectGuid = w.ObjectGuid;
    a.Enabled = w.Enabled;
    a.dwOperationalState = w.dwOperationalState;
    narrow(a.szName, w.szName);
    narrow(a.szDescription, w.szDescription);
    // What an application may change of a pool is all numbers.
    if (w.dwType == NTMS_MEDIA_POOL) a.Info.MediaPool = w.Info.MediaPool;
    return a;
}

} // namespace

extern "C" {

// A null text stays null rather than becoming an empty string, so the ANSI form can still tell the
// two apart. The narrowed strings are locals because the pointers from c_str() must stay valid
// until that call returns.
HANDLE WINAPI OpenNtmsSessionW(LPCWSTR server, LPCWSTR application, DWORD options)
{
    std::string narrowServer = server ? narrowed(server, SIZE_MAX) : std::string();
    std::string narrowApplication = application ? narrowed(application, SIZE_MAX) : std::string();
    return OpenNtmsSessionA(server ? narrowServer.c_str() : nullptr, application ? narrowApplication.c_str() : nullptr,
                            options);
}

DWORD WINAPI CreateNtmsMediaPoolW(HANDLE session, LPCWSTR poolName, LPNTMS_GUID mediaType, DWORD action,
                                  LPSECURITY_ATTRIBUTES security, LPNTMS_GUID poolId)
{
    std::string name = poolName ? narrowed(poolName, SIZE_MAX) : std::string();
    return CreateNtmsMediaPoolA(session, poolName ? name.c_str() : nullptr, mediaType, action, security, poolId);
}

// The answer is gathered in a local ANSI record and widened only on success, so a failed call
// leaves the caller's record as it was.
DWORD WINAPI GetNtmsObjectInformationW(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONW info)
{
    // A null record is passed on, which leaves the choice of error code, and its order against the
    // other checks, to the ANSI form.
    if (!info) return GetNtmsObjectInformationA(session, objectId, nullptr);
    NTMS_OBJECTINFORMATIONA a{};
    // A record of the wrong size reaches the ANSI form as one.
    a.dwSize = info->dwSize == sizeof(NTMS_OBJECTINFORMATIONW) ? sizeof a : 0;
    a.dwType = info->dwType;
    DWORD result = GetNtmsObjectInformationA(session, objectId, &a);
    if (result != 0) return result;
    // Clears everything from Created to the end and keeps dwSize and dwType, which lie before it.
    // Without this, a type that widenInfo has no case for would leave the caller's old bytes in
    // Info.
    std::memset(&info->Created, 0, sizeof *info - offsetof(NTMS_OBJECTINFORMATIONW, Created));
    info->Created = a.Created;
    info->Modified = a.Modified;
    info->ObjectGuid = a.ObjectGuid;
    info->Enabled = a.Enabled;
    info->dwOperationalState = a.dwOperationalState;
    widen(info->szName, a.szName);
    widen(info->szDescription, a.szDescription);
    widenInfo(a, *info);
    return 0;
}

DWORD WINAPI SetNtmsObjectInformationW(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONW info)
{
    if (!info) return SetNtmsObjectInformationA(session, objectId, nullptr);
    NTMS_OBJECTINFORMATIONA a = narrowedRecord(*info);
    // narrowedRecord has filled in the correct ANSI size, which would hide a wrong size given by
    // the caller; 0 makes the ANSI form see the mismatch.
    if (info->dwSize != sizeof(NTMS_OBJECTINFORMATIONW)) a.dwSize = 0;
    return SetNtmsObjectInformationA(session, objectId, &a);
}

} // extern "C"

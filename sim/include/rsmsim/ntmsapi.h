/* The Removable Storage Manager application interface (ANSI forms and the
 * wide operator request) as the stand-in provides it where there is no
 * Windows: the documented records, constants and operations, under their
 * documented names.  The records keep the documented field order and widths,
 * so NTMS_OBJECTINFORMATIONA is 896 bytes here as on 32-bit Windows. */
#ifndef RSMSIM_NTMSAPI_H
#define RSMSIM_NTMSAPI_H

#include <rsmsim/wintypes.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef GUID NTMS_GUID;
typedef GUID* LPNTMS_GUID;

#define NTMS_OBJECTNAME_LENGTH 64
#define NTMS_DESCRIPTION_LENGTH 127
#define NTMS_DEVICENAME_LENGTH 64
#define NTMS_SERIALNUMBER_LENGTH 32
#define NTMS_REVISION_LENGTH 32
#define NTMS_BARCODE_LENGTH 64
#define NTMS_SEQUENCE_LENGTH 32
#define NTMS_OMIDLABELID_LENGTH 255
#define NTMS_OMIDLABELTYPE_LENGTH 64
#define NTMS_OMIDLABELINFO_LENGTH 256

/* Object types. */
enum NtmsObjectsTypes {
    NTMS_UNKNOWN = 0,
    NTMS_OBJECT,
    NTMS_CHANGER,
    NTMS_CHANGER_TYPE,
    NTMS_COMPUTER,
    NTMS_DRIVE,
    NTMS_DRIVE_TYPE,
    NTMS_IEDOOR,
    NTMS_IEPORT,
    NTMS_LIBRARY,
    NTMS_LIBREQUEST,
    NTMS_LOGICAL_MEDIA,
    NTMS_MEDIA_POOL,
    NTMS_MEDIA_TYPE,
    NTMS_PARTITION,
    NTMS_PHYSICAL_MEDIA,
    NTMS_STORAGESLOT,
    NTMS_OPREQUEST,
    NTMS_UI_DESTINATION,
    NTMS_NUMBER_OF_OBJECT_TYPES
};

/* Pool creation actions. */
enum NtmsCreateOptions { NTMS_OPEN_EXISTING = 1, NTMS_CREATE_NEW = 2, NTMS_OPEN_ALWAYS = 3 };

enum NtmsPoolType {
    NTMS_POOLTYPE_UNKNOWN = 0,
    NTMS_POOLTYPE_SCRATCH = 1,
    NTMS_POOLTYPE_FOREIGN = 2,
    NTMS_POOLTYPE_IMPORT = 3,
    NTMS_POOLTYPE_APPLICATION = 1000
};

enum NtmsAllocationPolicy { NTMS_ALLOCATE_FROMSCRATCH = 1 };
enum NtmsDeallocationPolicy { NTMS_DEALLOCATE_TOSCRATCH = 1 };

enum NtmsAllocateOptions { NTMS_ALLOCATE_NEW = 1, NTMS_ALLOCATE_NEXT = 2, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE = 4 };

enum NtmsLibraryType {
    NTMS_LIBRARYTYPE_UNKNOWN = 0,
    NTMS_LIBRARYTYPE_OFFLINE = 1,
    NTMS_LIBRARYTYPE_ONLINE = 2,
    NTMS_LIBRARYTYPE_STANDALONE = 3
};

enum NtmsOperationalState { NTMS_READY = 0, NTMS_INITIALIZING = 10, NTMS_NEEDS_SERVICE = 20, NTMS_NOT_PRESENT = 21 };

enum NtmsDriveState {
    NTMS_DRIVESTATE_DISMOUNTED = 0,
    NTMS_DRIVESTATE_MOUNTED = 1,
    NTMS_DRIVESTATE_LOADED = 2,
    NTMS_DRIVESTATE_UNLOADED = 5,
    NTMS_DRIVESTATE_BEING_CLEANED = 6,
    NTMS_DRIVESTATE_DISMOUNTABLE = 7
};

enum NtmsPartitionState {
    NTMS_PARTSTATE_UNKNOWN = 0,
    NTMS_PARTSTATE_UNPREPARED,
    NTMS_PARTSTATE_INCOMPATIBLE,
    NTMS_PARTSTATE_DECOMMISSIONED,
    NTMS_PARTSTATE_AVAILABLE,
    NTMS_PARTSTATE_ALLOCATED,
    NTMS_PARTSTATE_COMPLETE,
    NTMS_PARTSTATE_FOREIGN,
    NTMS_PARTSTATE_IMPORT,
    NTMS_PARTSTATE_RESERVED
};

enum NtmsBarCodeState { NTMS_BARCODESTATE_OK = 1, NTMS_BARCODESTATE_UNREADABLE = 2 };

enum NtmsSlotState {
    NTMS_SLOTSTATE_UNKNOWN = 0,
    NTMS_SLOTSTATE_FULL = 1,
    NTMS_SLOTSTATE_EMPTY = 2,
    NTMS_SLOTSTATE_NOTPRESENT = 3,
    NTMS_SLOTSTATE_NEEDSINVENTORY = 4
};

enum NtmsMediaState {
    NTMS_MEDIASTATE_IDLE = 0,
    NTMS_MEDIASTATE_INUSE,
    NTMS_MEDIASTATE_MOUNTED,
    NTMS_MEDIASTATE_LOADED,
    NTMS_MEDIASTATE_UNLOADED,
    NTMS_MEDIASTATE_OPERROR,
    NTMS_MEDIASTATE_OPREQ
};

enum NtmsOpreqCommand {
    NTMS_OPREQ_UNKNOWN = 0,
    NTMS_OPREQ_NEWMEDIA = 1,
    NTMS_OPREQ_CLEANER = 2,
    NTMS_OPREQ_DEVICESERVICE = 3,
    NTMS_OPREQ_MOVEMEDIA = 4,
    NTMS_OPREQ_MESSAGE = 5
};

enum NtmsMountOptions {
    NTMS_MOUNT_READ = 0x0001,
    NTMS_MOUNT_WRITE = 0x0002,
    NTMS_MOUNT_ERROR_NOT_AVAILABLE = 0x0004,
    NTMS_MOUNT_ERROR_IF_UNAVAILABLE = 0x0004,
    NTMS_MOUNT_ERROR_OFFLINE = 0x0008,
    NTMS_MOUNT_ERROR_IF_OFFLINE = 0x0008,
    NTMS_MOUNT_SPECIFIC_DRIVE = 0x0010,
    NTMS_MOUNT_NOWAIT = 0x0020
};

/* Mount priorities: -15 to 15, higher first. */
enum NtmsMountPriority {
    NTMS_PRIORITY_DEFAULT = 0,
    NTMS_PRIORITY_HIGHEST = 15,
    NTMS_PRIORITY_HIGH = 7,
    NTMS_PRIORITY_NORMAL = 0,
    NTMS_PRIORITY_LOW = -7,
    NTMS_PRIORITY_LOWEST = -15
};

enum NtmsDismountOptions { NTMS_DISMOUNT_DEFERRED = 0x0001, NTMS_DISMOUNT_IMMEDIATE = 0x0002 };

enum NtmsEnumerateOption { NTMS_ENUM_DEFAULT = 0, NTMS_ENUM_ROOTPOOL = 1 };

enum NtmsOmidType { NTMS_OMID_TYPE_RAW_LABEL = 1, NTMS_OMID_TYPE_FILESYSTEM_INFO = 2 };

/* The label of a medium with a file system (UpdateNtmsOmidInfo). */
typedef struct {
    WCHAR FileSystemType[64];
    WCHAR VolumeName[256];
    DWORD SerialNumber;
} NTMS_FILESYSTEM_INFO;

/* States of an operator request. */
enum NtmsOpreqState {
    NTMS_OPSTATE_UNKNOWN = 0,
    NTMS_OPSTATE_SUBMITTED,
    NTMS_OPSTATE_ACTIVE,
    NTMS_OPSTATE_INPROGRESS,
    NTMS_OPSTATE_REFUSED,
    NTMS_OPSTATE_COMPLETE
};

typedef struct _NTMS_DRIVEINFORMATIONA {
    DWORD Number;
    DWORD State;
    NTMS_GUID DriveType;
    CHAR szDeviceName[NTMS_DEVICENAME_LENGTH];
    CHAR szSerialNumber[NTMS_SERIALNUMBER_LENGTH];
    CHAR szRevision[NTMS_REVISION_LENGTH];
    WORD ScsiPort;
    WORD ScsiBus;
    WORD ScsiTarget;
    WORD ScsiLun;
    DWORD dwMountCount;
    SYSTEMTIME LastCleanedTs;
    NTMS_GUID SavedPartitionId;
    NTMS_GUID Library;
    GUID Reserved;
    DWORD dwDeferDismountDelay;
} NTMS_DRIVEINFORMATIONA;

typedef struct _NTMS_LIBRARYINFORMATION {
    DWORD LibraryType;
    NTMS_GUID CleanerSlot;
    NTMS_GUID CleanerSlotDefault;
    BOOL LibrarySupportsDriveCleaning;
    BOOL BarCodeReaderInstalled;
    DWORD InventoryMethod;
    DWORD dwCleanerUsesRemaining;
    DWORD FirstDriveNumber;
    DWORD dwNumberOfDrives;
    DWORD FirstSlotNumber;
    DWORD dwNumberOfSlots;
    DWORD FirstDoorNumber;
    DWORD dwNumberOfDoors;
    DWORD FirstPortNumber;
    DWORD dwNumberOfPorts;
    DWORD FirstChangerNumber;
    DWORD dwNumberOfChangers;
    DWORD dwNumberOfMedia;
    DWORD dwNumberOfMediaTypes;
    DWORD dwNumberOfLibRequests;
    GUID Reserved;
    BOOL AutoRecovery;
    DWORD dwFlags;
} NTMS_LIBRARYINFORMATION;

typedef struct _NTMS_STORAGESLOTINFORMATION {
    DWORD Number;
    DWORD State;
    NTMS_GUID Library;
} NTMS_STORAGESLOTINFORMATION;

typedef struct _NTMS_PMIDINFORMATIONA {
    NTMS_GUID CurrentLibrary;
    NTMS_GUID MediaPool;
    NTMS_GUID Location;
    DWORD LocationType;
    NTMS_GUID MediaType;
    NTMS_GUID HomeSlot;
    CHAR szBarCode[NTMS_BARCODE_LENGTH];
    DWORD BarCodeState;
    CHAR szSequenceNumber[NTMS_SEQUENCE_LENGTH];
    DWORD MediaState;
    DWORD dwNumberOfPartitions;
    DWORD dwMediaTypeCode;
    DWORD dwDensityCode;
    NTMS_GUID MountedPartition;
} NTMS_PMIDINFORMATIONA;

typedef struct _NTMS_LMIDINFORMATION {
    NTMS_GUID MediaPool;
    DWORD dwNumberOfPartitions;
} NTMS_LMIDINFORMATION;

typedef struct _NTMS_PARTITIONINFORMATIONA {
    NTMS_GUID PhysicalMedia;
    NTMS_GUID LogicalMedia;
    DWORD State;
    WORD Side;
    DWORD dwOmidLabelIdLength;
    BYTE OmidLabelId[NTMS_OMIDLABELID_LENGTH];
    CHAR szOmidLabelType[NTMS_OMIDLABELTYPE_LENGTH];
    CHAR szOmidLabelInfo[NTMS_OMIDLABELINFO_LENGTH];
    DWORD dwMountCount;
    DWORD dwAllocateCount;
    LARGE_INTEGER Capacity;
} NTMS_PARTITIONINFORMATIONA;

typedef struct _NTMS_MEDIAPOOLINFORMATION {
    DWORD PoolType;
    NTMS_GUID MediaType;
    NTMS_GUID Parent;
    DWORD AllocationPolicy;
    DWORD DeallocationPolicy;
    DWORD dwMaxAllocates;
    DWORD dwNumberOfPhysicalMedia;
    DWORD dwNumberOfLogicalMedia;
    DWORD dwNumberOfMediaPools;
} NTMS_MEDIAPOOLINFORMATION;

typedef struct _NTMS_MEDIATYPEINFORMATION {
    DWORD MediaType;
    DWORD NumberOfSides;
    DWORD ReadWriteCharacteristics;
    DWORD DeviceType;
} NTMS_MEDIATYPEINFORMATION;

typedef struct _NTMS_OBJECTINFORMATIONA {
    DWORD dwSize;
    DWORD dwType;
    SYSTEMTIME Created;
    SYSTEMTIME Modified;
    NTMS_GUID ObjectGuid;
    BOOL Enabled;
    DWORD dwOperationalState;
    CHAR szName[NTMS_OBJECTNAME_LENGTH];
    CHAR szDescription[NTMS_DESCRIPTION_LENGTH];
    union {
        NTMS_DRIVEINFORMATIONA Drive;
        NTMS_LIBRARYINFORMATION Library;
        NTMS_STORAGESLOTINFORMATION StorageSlot;
        NTMS_PMIDINFORMATIONA PhysicalMedia;
        NTMS_LMIDINFORMATION LogicalMedia;
        NTMS_PARTITIONINFORMATIONA Partition;
        NTMS_MEDIAPOOLINFORMATION MediaPool;
        NTMS_MEDIATYPEINFORMATION MediaType;
    } Info;
} NTMS_OBJECTINFORMATIONA, *LPNTMS_OBJECTINFORMATIONA;

/* Records that the library passes as null pointers only. */
typedef struct _NTMS_ALLOCATION_INFORMATION {
    DWORD dwSize;
    LPVOID lpReserved;
    NTMS_GUID AllocatedFrom;
} NTMS_ALLOCATION_INFORMATION, *LPNTMS_ALLOCATION_INFORMATION;

typedef struct _NTMS_MOUNT_INFORMATION {
    DWORD dwSize;
    LPVOID lpReserved;
} NTMS_MOUNT_INFORMATION, *LPNTMS_MOUNT_INFORMATION;

RSMSIM_API HANDLE WINAPI OpenNtmsSessionA(LPCSTR server, LPCSTR application, DWORD options);
RSMSIM_API DWORD WINAPI CloseNtmsSession(HANDLE session);
RSMSIM_API DWORD WINAPI CreateNtmsMediaPoolA(HANDLE session, LPCSTR poolName, LPNTMS_GUID mediaType, DWORD action,
                                             LPSECURITY_ATTRIBUTES security, LPNTMS_GUID poolId);
RSMSIM_API DWORD WINAPI DeleteNtmsMediaPool(HANDLE session, LPNTMS_GUID poolId);
RSMSIM_API DWORD WINAPI EnumerateNtmsObject(HANDLE session, const LPNTMS_GUID containerId, LPNTMS_GUID list,
                                            LPDWORD listSize, DWORD type, DWORD options);
RSMSIM_API DWORD WINAPI GetNtmsObjectInformationA(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONA info);
RSMSIM_API DWORD WINAPI SetNtmsObjectInformationA(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONA info);
RSMSIM_API DWORD WINAPI AllocateNtmsMedia(HANDLE session, LPNTMS_GUID mediaPool, LPNTMS_GUID partition,
                                          LPNTMS_GUID mediaId, DWORD options, DWORD timeout,
                                          LPNTMS_ALLOCATION_INFORMATION allocateInformation);
RSMSIM_API DWORD WINAPI DeallocateNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, DWORD options);
RSMSIM_API DWORD WINAPI MoveToNtmsMediaPool(HANDLE session, LPNTMS_GUID mediaId, LPNTMS_GUID poolId);
RSMSIM_API DWORD WINAPI MountNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, LPNTMS_GUID driveId, DWORD count,
                                       DWORD options, int priority, DWORD timeout,
                                       LPNTMS_MOUNT_INFORMATION mountInformation);
RSMSIM_API DWORD WINAPI DismountNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, DWORD count, DWORD options);
RSMSIM_API DWORD WINAPI UpdateNtmsOmidInfo(HANDLE session, LPNTMS_GUID mediaId, DWORD labelType, DWORD numberOfBytes,
                                           LPVOID buffer);
RSMSIM_API DWORD WINAPI SubmitNtmsOperatorRequestA(HANDLE session, DWORD request, LPCSTR message, LPNTMS_GUID arg1Id,
                                                   LPNTMS_GUID arg2Id, LPNTMS_GUID requestId);
RSMSIM_API DWORD WINAPI SubmitNtmsOperatorRequestW(HANDLE session, DWORD request, LPCWSTR message, LPNTMS_GUID arg1Id,
                                                   LPNTMS_GUID arg2Id, LPNTMS_GUID requestId);

#ifdef __cplusplus
}
#endif

#endif

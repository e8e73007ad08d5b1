/* The Removable Storage Manager application interface as the stand-in
 * provides it where there is no Windows: the documented records, constants
 * and operations, in their ANSI and wide forms, under their documented names.
 * The records keep the documented field order and widths, so
 * NTMS_OBJECTINFORMATIONA is 896 bytes here as on 32-bit Windows; the
 * stand-in serves the fifteen operations and the wide forms of the session
 * open, the pool creation and the object information. */
#ifndef RSMSIM_NTMSAPI_H
#define RSMSIM_NTMSAPI_H

#include <rsmsim/wintypes.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef GUID NTMS_GUID;
typedef GUID* LPNTMS_GUID;

/* These lengths count characters, not bytes, and include room for the NUL. A 64-character name
   therefore does not fit with its terminator: it is cut to 63 by default, or fills the field with
   no NUL while setFullWidthTexts is on, so readers must bound every scan by the field's length. */
#define NTMS_OBJECTNAME_LENGTH 64
/* The odd length matters to the layout: in the ANSI object record the description ends at byte
   255, and one padding byte follows before the union. */
#define NTMS_DESCRIPTION_LENGTH 127
#define NTMS_DEVICENAME_LENGTH 64
#define NTMS_SERIALNUMBER_LENGTH 32
#define NTMS_REVISION_LENGTH 32
#define NTMS_BARCODE_LENGTH 64
#define NTMS_SEQUENCE_LENGTH 32
/* Counts raw bytes in both the ANSI and the wide partition record, because the label id is a BYTE
   array and not text. */
#define NTMS_OMIDLABELID_LENGTH 255
#define NTMS_OMIDLABELTYPE_LENGTH 64
#define NTMS_OMIDLABELINFO_LENGTH 256
#define NTMS_VENDORNAME_LENGTH 128
#define NTMS_PRODUCTNAME_LENGTH 128
#define NTMS_MESSAGE_LENGTH 256
#define NTMS_APPLICATIONNAME_LENGTH 64
#define NTMS_USERNAME_LENGTH 64
#define NTMS_COMPUTERNAME_LENGTH 64

/* Object types. */
enum NtmsObjectsTypes {
    /* The numbers run on from 0 without gaps, so a type inserted in the middle renumbers all that
       follow: NTMS_DRIVE is 5, NTMS_LIBRARY 9, NTMS_PARTITION 14. They are the values of dwType in
       a record and of the type argument in an enumeration. */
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
    /* One past the last type, 19, so it works as a bound or array size and is no object type
       itself. */
    NTMS_NUMBER_OF_OBJECT_TYPES
};

/* Pool creation actions. */
enum NtmsCreateOptions { NTMS_OPEN_EXISTING = 1, NTMS_CREATE_NEW = 2, NTMS_OPEN_ALWAYS = 3 };

/* The system pool types are small numbers and application pools start at 1000, so these values
   cannot index a dense table. */
enum NtmsPoolType {
    NTMS_POOLTYPE_UNKNOWN = 0,
    NTMS_POOLTYPE_SCRATCH = 1,
    NTMS_POOLTYPE_FOREIGN = 2,
    NTMS_POOLTYPE_IMPORT = 3,
    NTMS_POOLTYPE_APPLICATION = 1000
};

enum NtmsAllocationPolicy { NTMS_ALLOCATE_FROMSCRATCH = 1 };
enum NtmsDeallocationPolicy { NTMS_DEALLOCATE_TOSCRATCH = 1 };

/* Single bits that can be combined: 1, 2 and 4. Test them with a mask, not by equality. */
enum NtmsAllocateOptions { NTMS_ALLOCATE_NEW = 1, NTMS_ALLOCATE_NEXT = 2, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE = 4 };

enum NtmsLibraryType {
    NTMS_LIBRARYTYPE_UNKNOWN = 0,
    NTMS_LIBRARYTYPE_OFFLINE = 1,
    NTMS_LIBRARYTYPE_ONLINE = 2,
    NTMS_LIBRARYTYPE_STANDALONE = 3
};

/* Ready is 0, so a zero-filled record reads as ready; check that the call succeeded before
   trusting the state. */
enum NtmsOperationalState { NTMS_READY = 0, NTMS_INITIALIZING = 10, NTMS_NEEDS_SERVICE = 20, NTMS_NOT_PRESENT = 21 };

/* The values have a gap after 2 and differ from NtmsMediaState: loaded is 2 here but 3 there, and
   mounted is 1 here but 2 there. A drive's state must not be compared with a cartridge's
   constants. */
enum NtmsDriveState {
    NTMS_DRIVESTATE_DISMOUNTED = 0,
    NTMS_DRIVESTATE_MOUNTED = 1,
    NTMS_DRIVESTATE_LOADED = 2,
    NTMS_DRIVESTATE_UNLOADED = 5,
    NTMS_DRIVESTATE_BEING_CLEANED = 6,
    NTMS_DRIVESTATE_DISMOUNTABLE = 7
};

/* Numbered on from 0: available is 4, allocated 5, complete 6. Only the order of the names sets
   these values, so new states belong at the end. */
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

/* Starts at 1, so a zeroed BarCodeState matches neither value. */
enum NtmsBarCodeState { NTMS_BARCODESTATE_OK = 1, NTMS_BARCODESTATE_UNREADABLE = 2 };

enum NtmsSlotState {
    NTMS_SLOTSTATE_UNKNOWN = 0,
    NTMS_SLOTSTATE_FULL = 1,
    NTMS_SLOTSTATE_EMPTY = 2,
    NTMS_SLOTSTATE_NOTPRESENT = 3,
    NTMS_SLOTSTATE_NEEDSINVENTORY = 4
};

/* Describes the cartridge and not the drive that holds it; the numbers run from idle 0 to operator
   request 6. */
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
    /* A second name for the same bit as the line before, as is the offline pair at 0x0008. A
       switch that lists both names of a pair does not compile. */
    NTMS_MOUNT_ERROR_IF_UNAVAILABLE = 0x0004,
    NTMS_MOUNT_ERROR_OFFLINE = 0x0008,
    NTMS_MOUNT_ERROR_IF_OFFLINE = 0x0008,
    /* Goes with the driveId argument of MountNtmsMedia, which names the drive. Being a separate
       bit, it combines with the access bits: read, write and specific drive together make 0x0013. */
    NTMS_MOUNT_SPECIFIC_DRIVE = 0x0010,
    NTMS_MOUNT_NOWAIT = 0x0020
};

/* Mount priorities: -15 to 15, higher first. */
enum NtmsMountPriority {
    NTMS_PRIORITY_DEFAULT = 0,
    NTMS_PRIORITY_HIGHEST = 15,
    NTMS_PRIORITY_HIGH = 7,
    /* Equal to NTMS_PRIORITY_DEFAULT, so a mount that passes 0 asks for normal priority. */
    NTMS_PRIORITY_NORMAL = 0,
    NTMS_PRIORITY_LOW = -7,
    NTMS_PRIORITY_LOWEST = -15
};

enum NtmsDismountOptions { NTMS_DISMOUNT_DEFERRED = 0x0001, NTMS_DISMOUNT_IMMEDIATE = 0x0002 };

enum NtmsEnumerateOption { NTMS_ENUM_DEFAULT = 0, NTMS_ENUM_ROOTPOOL = 1 };

/* Tells how the buffer of UpdateNtmsOmidInfo is to be read: as the bytes of a raw label, or as an
   NTMS_FILESYSTEM_INFO. */
enum NtmsOmidType { NTMS_OMID_TYPE_RAW_LABEL = 1, NTMS_OMID_TYPE_FILESYSTEM_INFO = 2 };

/* The label of a medium with a file system (UpdateNtmsOmidInfo). */
typedef struct {
    WCHAR FileSystemType[64];
    WCHAR VolumeName[256];
    DWORD SerialNumber;
} NTMS_FILESYSTEM_INFO;

/* States of an operator request. */
enum NtmsOpreqState {
    /* Counting on from 0 gives submitted 1, refused 4 and complete 5. The control API's
       kRequestSubmitted, kRequestRefused and kRequestCompleted are defined from these names, so
       reordering them changes both interfaces. */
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
    /* The side that the drive holds. State alone does not prove that a medium is there:
       setDriveState can make an empty drive report itself loaded while it has no saved partition. */
    NTMS_GUID SavedPartitionId;
    NTMS_GUID Library;
    GUID Reserved;
    DWORD dwDeferDismountDelay;
} NTMS_DRIVEINFORMATIONA;

/* Same fields in the same order as the ANSI record, with WCHAR for CHAR. The other wide twins
   below follow the same rule, so a field changed in one form has to change in the other, or
   copying between them loses it. */
typedef struct _NTMS_DRIVEINFORMATIONW {
    DWORD Number;
    DWORD State;
    NTMS_GUID DriveType;
    WCHAR szDeviceName[NTMS_DEVICENAME_LENGTH];
    WCHAR szSerialNumber[NTMS_SERIALNUMBER_LENGTH];
    WCHAR szRevision[NTMS_REVISION_LENGTH];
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
} NTMS_DRIVEINFORMATIONW;

typedef struct _NTMS_DRIVETYPEINFORMATIONA {
    CHAR szVendor[NTMS_VENDORNAME_LENGTH];
    CHAR szProduct[NTMS_PRODUCTNAME_LENGTH];
    DWORD NumberOfHeads;
    DWORD DeviceType;
} NTMS_DRIVETYPEINFORMATIONA;

typedef struct _NTMS_DRIVETYPEINFORMATIONW {
    WCHAR szVendor[NTMS_VENDORNAME_LENGTH];
    WCHAR szProduct[NTMS_PRODUCTNAME_LENGTH];
    DWORD NumberOfHeads;
    DWORD DeviceType;
} NTMS_DRIVETYPEINFORMATIONW;

typedef struct _NTMS_CHANGERINFORMATIONA {
    DWORD Number;
    NTMS_GUID ChangerType;
    CHAR szSerialNumber[NTMS_SERIALNUMBER_LENGTH];
    CHAR szRevision[NTMS_REVISION_LENGTH];
    CHAR szDeviceName[NTMS_DEVICENAME_LENGTH];
    WORD ScsiPort;
    WORD ScsiBus;
    WORD ScsiTarget;
    WORD ScsiLun;
    NTMS_GUID Library;
} NTMS_CHANGERINFORMATIONA;

typedef struct _NTMS_CHANGERINFORMATIONW {
    DWORD Number;
    NTMS_GUID ChangerType;
    WCHAR szSerialNumber[NTMS_SERIALNUMBER_LENGTH];
    WCHAR szRevision[NTMS_REVISION_LENGTH];
    WCHAR szDeviceName[NTMS_DEVICENAME_LENGTH];
    WORD ScsiPort;
    WORD ScsiBus;
    WORD ScsiTarget;
    WORD ScsiLun;
    NTMS_GUID Library;
} NTMS_CHANGERINFORMATIONW;

typedef struct _NTMS_CHANGERTYPEINFORMATIONA {
    CHAR szVendor[NTMS_VENDORNAME_LENGTH];
    CHAR szProduct[NTMS_PRODUCTNAME_LENGTH];
    DWORD DeviceType;
} NTMS_CHANGERTYPEINFORMATIONA;

typedef struct _NTMS_CHANGERTYPEINFORMATIONW {
    WCHAR szVendor[NTMS_VENDORNAME_LENGTH];
    WCHAR szProduct[NTMS_PRODUCTNAME_LENGTH];
    DWORD DeviceType;
} NTMS_CHANGERTYPEINFORMATIONW;

typedef struct _NTMS_IEDOORINFORMATION {
    DWORD Number;
    DWORD State;
    /* A 16-bit field before a GUID: two padding bytes follow it, as after MaxExtendSecs in the
       port record and Side in the partition records. */
    WORD MaxOpenSecs;
    NTMS_GUID Library;
} NTMS_IEDOORINFORMATION;

typedef struct _NTMS_IEPORTINFORMATION {
    DWORD Number;
    DWORD Content;
    DWORD Position;
    WORD MaxExtendSecs;
    NTMS_GUID Library;
} NTMS_IEPORTINFORMATION;

typedef struct _NTMS_COMPUTERINFORMATION {
    DWORD dwLibRequestPurgeTime;
    DWORD dwOpRequestPurgeTime;
    DWORD dwLibRequestFlags;
    DWORD dwOpRequestFlags;
    DWORD dwMediaPoolPolicy;
} NTMS_COMPUTERINFORMATION;

typedef struct _NTMS_LIBREQUESTINFORMATIONA {
    DWORD OperationCode;
    DWORD OperationOption;
    DWORD State;
    NTMS_GUID PartitionId;
    NTMS_GUID DriveId;
    NTMS_GUID PhysMediaId;
    NTMS_GUID Library;
    NTMS_GUID SlotId;
    SYSTEMTIME TimeQueued;
    SYSTEMTIME TimeCompleted;
    CHAR szApplication[NTMS_APPLICATIONNAME_LENGTH];
    CHAR szUser[NTMS_USERNAME_LENGTH];
    CHAR szComputer[NTMS_COMPUTERNAME_LENGTH];
    DWORD dwErrorCode;
    NTMS_GUID WorkItemId;
    DWORD dwPriority;
} NTMS_LIBREQUESTINFORMATIONA;

typedef struct _NTMS_LIBREQUESTINFORMATIONW {
    DWORD OperationCode;
    DWORD OperationOption;
    DWORD State;
    NTMS_GUID PartitionId;
    NTMS_GUID DriveId;
    NTMS_GUID PhysMediaId;
    NTMS_GUID Library;
    NTMS_GUID SlotId;
    SYSTEMTIME TimeQueued;
    SYSTEMTIME TimeCompleted;
    WCHAR szApplication[NTMS_APPLICATIONNAME_LENGTH];
    WCHAR szUser[NTMS_USERNAME_LENGTH];
    WCHAR szComputer[NTMS_COMPUTERNAME_LENGTH];
    DWORD dwErrorCode;
    NTMS_GUID WorkItemId;
    DWORD dwPriority;
} NTMS_LIBREQUESTINFORMATIONW;

typedef struct _NTMS_OPREQUESTINFORMATIONA {
    DWORD Request;
    SYSTEMTIME Submitted;
    /* Holds an NtmsOpreqState value; the request's kind, an NtmsOpreqCommand, is in Request. */
    DWORD State;
    CHAR szMessage[NTMS_MESSAGE_LENGTH];
    /* Each argument id is paired with a type, since a GUID by itself does not show what kind of
       object it names. */
    DWORD Arg1Type;
    NTMS_GUID Arg1;
    DWORD Arg2Type;
    NTMS_GUID Arg2;
    CHAR szApplication[NTMS_APPLICATIONNAME_LENGTH];
    CHAR szUser[NTMS_USERNAME_LENGTH];
    CHAR szComputer[NTMS_COMPUTERNAME_LENGTH];
} NTMS_OPREQUESTINFORMATIONA;

typedef struct _NTMS_OPREQUESTINFORMATIONW {
    DWORD Request;
    SYSTEMTIME Submitted;
    DWORD State;
    WCHAR szMessage[NTMS_MESSAGE_LENGTH];
    DWORD Arg1Type;
    NTMS_GUID Arg1;
    DWORD Arg2Type;
    NTMS_GUID Arg2;
    WCHAR szApplication[NTMS_APPLICATIONNAME_LENGTH];
    WCHAR szUser[NTMS_USERNAME_LENGTH];
    WCHAR szComputer[NTMS_COMPUTERNAME_LENGTH];
} NTMS_OPREQUESTINFORMATIONW;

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
    /* Read together with LocationType, which says what kind of object this id names. */
    NTMS_GUID Location;
    DWORD LocationType;
    NTMS_GUID MediaType;
    NTMS_GUID HomeSlot;
    CHAR szBarCode[NTMS_BARCODE_LENGTH];
    DWORD BarCodeState;
    CHAR szSequenceNumber[NTMS_SEQUENCE_LENGTH];
    DWORD MediaState;
    /* The number of sides: a cartridge with two sides has two partitions, each an object with its
       own id and record. */
    DWORD dwNumberOfPartitions;
    DWORD dwMediaTypeCode;
    DWORD dwDensityCode;
    NTMS_GUID MountedPartition;
} NTMS_PMIDINFORMATIONA;

typedef struct _NTMS_PMIDINFORMATIONW {
    NTMS_GUID CurrentLibrary;
    NTMS_GUID MediaPool;
    NTMS_GUID Location;
    DWORD LocationType;
    NTMS_GUID MediaType;
    NTMS_GUID HomeSlot;
    WCHAR szBarCode[NTMS_BARCODE_LENGTH];
    DWORD BarCodeState;
    WCHAR szSequenceNumber[NTMS_SEQUENCE_LENGTH];
    DWORD MediaState;
    DWORD dwNumberOfPartitions;
    DWORD dwMediaTypeCode;
    DWORD dwDensityCode;
    NTMS_GUID MountedPartition;
} NTMS_PMIDINFORMATIONW;

typedef struct _NTMS_LMIDINFORMATION {
    NTMS_GUID MediaPool;
    DWORD dwNumberOfPartitions;
} NTMS_LMIDINFORMATION;

typedef struct _NTMS_PARTITIONINFORMATIONA {
    NTMS_GUID PhysicalMedia;
    NTMS_GUID LogicalMedia;
    DWORD State;
    WORD Side;
    /* Says how many bytes of OmidLabelId count. The id is binary and may hold zero bytes, so its
       end cannot be found by looking for a NUL. */
    DWORD dwOmidLabelIdLength;
    BYTE OmidLabelId[NTMS_OMIDLABELID_LENGTH];
    CHAR szOmidLabelType[NTMS_OMIDLABELTYPE_LENGTH];
    CHAR szOmidLabelInfo[NTMS_OMIDLABELINFO_LENGTH];
    DWORD dwMountCount;
    DWORD dwAllocateCount;
    /* The 64-bit value sets the alignment of the whole union. In this ANSI record the fields
       before it end at byte 628, four padding bytes follow, and it takes bytes 632 to 639, which
       makes this the largest union member at 640 bytes. */
    LARGE_INTEGER Capacity;
} NTMS_PARTITIONINFORMATIONA;

typedef struct _NTMS_PARTITIONINFORMATIONW {
    NTMS_GUID PhysicalMedia;
    NTMS_GUID LogicalMedia;
    DWORD State;
    WORD Side;
    DWORD dwOmidLabelIdLength;
    BYTE OmidLabelId[NTMS_OMIDLABELID_LENGTH];
    WCHAR szOmidLabelType[NTMS_OMIDLABELTYPE_LENGTH];
    WCHAR szOmidLabelInfo[NTMS_OMIDLABELINFO_LENGTH];
    DWORD dwMountCount;
    DWORD dwAllocateCount;
    LARGE_INTEGER Capacity;
} NTMS_PARTITIONINFORMATIONW;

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

/* The common part takes 64 bytes, the name 64 and the description 127, in all 255; padding brings
   the union to byte 256, and its 640 bytes give 896. A larger union member or a longer text here
   would break that size. Only the Info member that matches dwType is meaningful. */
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
        NTMS_DRIVETYPEINFORMATIONA DriveType;
        NTMS_LIBRARYINFORMATION Library;
        NTMS_CHANGERINFORMATIONA Changer;
        NTMS_CHANGERTYPEINFORMATIONA ChangerType;
        NTMS_STORAGESLOTINFORMATION StorageSlot;
        NTMS_IEDOORINFORMATION IEDoor;
        NTMS_IEPORTINFORMATION IEPort;
        NTMS_PMIDINFORMATIONA PhysicalMedia;
        NTMS_LMIDINFORMATION LogicalMedia;
        NTMS_PARTITIONINFORMATIONA Partition;
        NTMS_MEDIAPOOLINFORMATION MediaPool;
        NTMS_MEDIATYPEINFORMATION MediaType;
        NTMS_LIBREQUESTINFORMATIONA LibRequest;
        NTMS_OPREQUESTINFORMATIONA OpRequest;
        NTMS_COMPUTERINFORMATION Computer;
    } Info;
} NTMS_OBJECTINFORMATIONA, *LPNTMS_OBJECTINFORMATIONA;

/* Kinds without text, such as libraries, slots and pools, use the same record type in both unions;
   kinds with text use their wide twin. The wide record has another size and other offsets, so it
   can never be cast to the ANSI one, only converted field by field. */
typedef struct _NTMS_OBJECTINFORMATIONW {
    DWORD dwSize;
    DWORD dwType;
    SYSTEMTIME Created;
    SYSTEMTIME Modified;
    NTMS_GUID ObjectGuid;
    BOOL Enabled;
    DWORD dwOperationalState;
    WCHAR szName[NTMS_OBJECTNAME_LENGTH];
    WCHAR szDescription[NTMS_DESCRIPTION_LENGTH];
    union {
        NTMS_DRIVEINFORMATIONW Drive;
        NTMS_DRIVETYPEINFORMATIONW DriveType;
        NTMS_LIBRARYINFORMATION Library;
        NTMS_CHANGERINFORMATIONW Changer;
        NTMS_CHANGERTYPEINFORMATIONW ChangerType;
        NTMS_STORAGESLOTINFORMATION StorageSlot;
        NTMS_IEDOORINFORMATION IEDoor;
        NTMS_IEPORTINFORMATION IEPort;
        NTMS_PMIDINFORMATIONW PhysicalMedia;
        NTMS_LMIDINFORMATION LogicalMedia;
        NTMS_PARTITIONINFORMATIONW Partition;
        NTMS_MEDIAPOOLINFORMATION MediaPool;
        NTMS_MEDIATYPEINFORMATION MediaType;
        NTMS_LIBREQUESTINFORMATIONW LibRequest;
        NTMS_OPREQUESTINFORMATIONW OpRequest;
        NTMS_COMPUTERINFORMATION Computer;
    } Info;
} NTMS_OBJECTINFORMATIONW, *LPNTMS_OBJECTINFORMATIONW;

/* Records that the stand-in takes as null pointers only. */
typedef struct _NTMS_ALLOCATION_INFORMATION {
    /* The pointer after this field makes the size depend on the platform: 24 bytes with 32-bit
       pointers, 32 with 64-bit ones. */
    DWORD dwSize;
    LPVOID lpReserved;
    NTMS_GUID AllocatedFrom;
} NTMS_ALLOCATION_INFORMATION, *LPNTMS_ALLOCATION_INFORMATION;

typedef struct _NTMS_MOUNT_INFORMATION {
    DWORD dwSize;
    LPVOID lpReserved;
} NTMS_MOUNT_INFORMATION, *LPNTMS_MOUNT_INFORMATION;

/* Unlike the calls that return a result code, this returns a handle. Failure shows as
   INVALID_HANDLE_VALUE with the reason in the last error, which has to be read before another call
   can change it. */
RSMSIM_API HANDLE WINAPI OpenNtmsSessionA(LPCSTR server, LPCSTR application, DWORD options);
RSMSIM_API HANDLE WINAPI OpenNtmsSessionW(LPCWSTR server, LPCWSTR application, DWORD options);
RSMSIM_API DWORD WINAPI CloseNtmsSession(HANDLE session);
RSMSIM_API DWORD WINAPI CreateNtmsMediaPoolA(HANDLE session, LPCSTR poolName, LPNTMS_GUID mediaType, DWORD action,
                                             LPSECURITY_ATTRIBUTES security, LPNTMS_GUID poolId);
RSMSIM_API DWORD WINAPI CreateNtmsMediaPoolW(HANDLE session, LPCWSTR poolName, LPNTMS_GUID mediaType, DWORD action,
                                             LPSECURITY_ATTRIBUTES security, LPNTMS_GUID poolId);
RSMSIM_API DWORD WINAPI DeleteNtmsMediaPool(HANDLE session, LPNTMS_GUID poolId);
/* The const covers the pointer and not the id it points to, because LPNTMS_GUID is a typedef.
   listSize goes in as the list's capacity and comes back as the count. When the list is too short
   the answer is 122 with the real count, so a caller grows the list and asks again, in a loop
   since the world may change in between. */
RSMSIM_API DWORD WINAPI EnumerateNtmsObject(HANDLE session, const LPNTMS_GUID containerId, LPNTMS_GUID list,
                                            LPDWORD listSize, DWORD type, DWORD options);
RSMSIM_API DWORD WINAPI GetNtmsObjectInformationA(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONA info);
RSMSIM_API DWORD WINAPI SetNtmsObjectInformationA(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONA info);
RSMSIM_API DWORD WINAPI GetNtmsObjectInformationW(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONW info);
RSMSIM_API DWORD WINAPI SetNtmsObjectInformationW(HANDLE session, LPNTMS_GUID objectId, LPNTMS_OBJECTINFORMATIONW info);
RSMSIM_API DWORD WINAPI AllocateNtmsMedia(HANDLE session, LPNTMS_GUID mediaPool, LPNTMS_GUID partition,
                                          LPNTMS_GUID mediaId, DWORD options, DWORD timeout,
                                          LPNTMS_ALLOCATION_INFORMATION allocateInformation);
RSMSIM_API DWORD WINAPI DeallocateNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, DWORD options);
RSMSIM_API DWORD WINAPI MoveToNtmsMediaPool(HANDLE session, LPNTMS_GUID mediaId, LPNTMS_GUID poolId);
/* count is the length of the mediaId and driveId arrays, so both need at least that many entries. */
RSMSIM_API DWORD WINAPI MountNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, LPNTMS_GUID driveId, DWORD count,
                                       DWORD options, int priority, DWORD timeout,
                                       LPNTMS_MOUNT_INFORMATION mountInformation);
RSMSIM_API DWORD WINAPI DismountNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, DWORD count, DWORD options);
/* numberOfBytes is the size of the buffer in bytes, also for a file system label whose fields are
   wide characters. */
RSMSIM_API DWORD WINAPI UpdateNtmsOmidInfo(HANDLE session, LPNTMS_GUID mediaId, DWORD labelType, DWORD numberOfBytes,
                                           LPVOID buffer);
RSMSIM_API DWORD WINAPI SubmitNtmsOperatorRequestA(HANDLE session, DWORD request, LPCSTR message, LPNTMS_GUID arg1Id,
                                                   LPNTMS_GUID arg2Id, LPNTMS_GUID requestId);
/* Has its own entry in Op, apart from the ANSI form, so the two are logged and faulted separately.
   setWideEntryPresent decides whether GetProcAddress finds this name. */
RSMSIM_API DWORD WINAPI SubmitNtmsOperatorRequestW(HANDLE session, DWORD request, LPCWSTR message, LPNTMS_GUID arg1Id,
                                                   LPNTMS_GUID arg2Id, LPNTMS_GUID requestId);
/* Waits until the operator answers the request: ERROR_SUCCESS when satisfied,
 * ERROR_CANCELLED when refused, ERROR_TIMEOUT when timeout milliseconds
 * passed first (0: look once; INFINITE: no end). */
RSMSIM_API DWORD WINAPI WaitForNtmsOperatorRequest(HANDLE session, LPNTMS_GUID requestId, DWORD timeout);

#ifdef __cplusplus
}
#endif

#endif

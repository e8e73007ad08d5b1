/* RSM's object operations: listing the ids of a kind of object, and
 * reading and writing one object's information record.  Each call traces
 * its result under the caller's source line, which the macros pass. */
#ifndef RAVIDEVI_RSM_OBJECT_CALLS_H
#define RAVIDEVI_RSM_OBJECT_CALLS_H

#include "rsm/rsm.h"

/* EnumerateNtmsObject with options 0.  *count holds the room in ids before
 * the call and RSM's count after it.  resultFormat ("Fn=%s, ...=%d,
 * rc=%d\n") is traced with the operation's name, the count and the result. */
DWORD rsmCallEnumerateObject(int line, HANDLE session, NTMS_GUID* container, NTMS_GUID* ids, DWORD* count, DWORD type,
                             const char* resultFormat);
#define RSM_ENUMERATE_OBJECT(session, container, ids, count, type, resultFormat)                                       \
    rsmCallEnumerateObject(__LINE__, (session), (container), (ids), (count), (type), (resultFormat))

/* GetNtmsObjectInformationA into info, made ready first: the library's
 * record size and the type of the object to read.  RSM fills the rest; the
 * library reads nothing of a record whose read failed. */
DWORD rsmCallGetObjectInformation(int line, HANDLE session, NTMS_GUID* id, DWORD type, NTMS_OBJECTINFORMATIONA* info);
#define RSM_GET_OBJECT_INFORMATION(session, id, type, info)                                                            \
    rsmCallGetObjectInformation(__LINE__, (session), (id), (type), (info))

/* Zero-fills a record, for the steps that read into a clean one: the drive
 * sweep's two records, and the records that are written back whole. */
void rsmClearObjectInformation(NTMS_OBJECTINFORMATIONA* info);

/* SetNtmsObjectInformationA of a record as read and changed; its size and
 * type are set again, everything else goes to RSM as it stands. */
DWORD rsmCallSetObjectInformation(int line, HANDLE session, NTMS_GUID* id, DWORD type, NTMS_OBJECTINFORMATIONA* info);
#define RSM_SET_OBJECT_INFORMATION(session, id, type, info)                                                            \
    rsmCallSetObjectInformation(__LINE__, (session), (id), (type), (info))

#endif

/* RSM's object information records as the library reads them. */
#ifndef RAVIDEVI_FRAME_OBJECT_INFO_H
#define RAVIDEVI_FRAME_OBJECT_INFO_H

#include "rsm/rsm.h"

/* Makes a record ready for a read of one object: zero-filled, with the size
 * that the library always passes and the type of the object to read. */
void rsmPrepareObjectInfo(NTMS_OBJECTINFORMATIONA* info, DWORD type);

#endif

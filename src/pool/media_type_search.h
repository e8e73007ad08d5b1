/* The choice of the media type for a library pool: the first library in
 * RSM's order that is ready and offers a media type of the wanted name
 * (letter case aside) wins, and within it the first such media type. */
#ifndef RAVIDEVI_POOL_MEDIA_TYPE_SEARCH_H
#define RAVIDEVI_POOL_MEDIA_TYPE_SEARCH_H

#include "rsm/rsm.h"

#include "ravidevi.h"

/* Returns 0 with the media type's id in *medType and its information in
 * *medTypeInfo; 131 when a list cannot be allocated; 132 when an RSM call
 * failed; 147 when RSM has no library (105) or no ready library offers the
 * type (107).  Both lists are given back on every path. */
int rsmFindMediaType(HANDLE session, const char* medTypeName, NTMS_GUID* medType, NTMS_OBJECTINFORMATIONA* medTypeInfo,
                     RsmStatus* status);

#endif

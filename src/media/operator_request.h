/* Submission of an operator request: through RSM's wide entry point when
 * the module offers it, otherwise (and when the wide entry refuses) through
 * the ANSI entry point that the library imports. */
#ifndef RAVIDEVI_MEDIA_OPERATOR_REQUEST_H
#define RAVIDEVI_MEDIA_OPERATOR_REQUEST_H

#include "ravidevi.h"

/* message is NUL-terminated text in the system's ANSI code page.  Returns
 * RSM's raw result of the submission made last (0 for success). */
DWORD rsmSubmitOperatorRequestA(HANDLE session, DWORD request, const char* message, NTMS_GUID* lpArg1Id,
                                NTMS_GUID* lpArg2Id, NTMS_GUID* lpRequestId);

#endif

/* How the wrappers trace: every line under the source line of the step
 * that made the call, which the wrapper's macro passed in.  The one place
 * where the binding meets the trace log. */
#ifndef RAVIDEVI_RSM_CALL_TRACE_H
#define RAVIDEVI_RSM_CALL_TRACE_H

#include "frame/trace.h"

/* As RSM_TRACE: a line that is not due costs one load and no call. */
#define RSM_TRACE_AT(line, ...) ((void)(RSM_TRACE_LIVE() ? rsmTrace((line), __VA_ARGS__) : 0))
#define RSM_TRACE_GUID_AT(line, guid, label) ((void)(RSM_TRACE_LIVE() ? rsmTraceGuid((guid), (line), (label)) : 0))

/* The result line of most calls: "Fn=<operation>, rc=<result>". */
#define RSM_TRACE_RESULT_AT(line, operation, result) RSM_TRACE_AT((line), "Fn=%s, rc=%d\n", (operation), (int)(result))

#endif

/* How the wrappers trace: every line under the source line of the step
 * that made the call, which the wrapper's macro passed in.  The one place
 * where the binding meets the trace log. */
#ifndef RAVIDEVI_RSM_CALL_TRACE_H
#define RAVIDEVI_RSM_CALL_TRACE_H

#include "frame/trace.h"

#define RSM_TRACE_AT(line, ...) rsmTrace((line), __VA_ARGS__)
#define RSM_TRACE_GUID_AT(line, guid, label) rsmTraceGuid((guid), (line), (label))

/* The result line of most calls: "Fn=<operation>, rc=<result>". */
#define RSM_TRACE_RESULT_AT(line, operation, result) RSM_TRACE_AT((line), "Fn=%s, rc=%d\n", (operation), (int)(result))

#endif

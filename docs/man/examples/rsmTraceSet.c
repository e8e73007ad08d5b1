#include <ravidevi.h>

/* Traces into /var/log/server/rsmDllTrace.txt while work is done, then
 * switches the trace off again, which closes the file. */
void traced(void (*work)(void))
{
    rsmTraceSet("/var/log/server/", 1, 1);
    work();
    rsmTraceSet(NULL, -1, 0);
}

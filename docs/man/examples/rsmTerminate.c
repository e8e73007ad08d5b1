#include <ravidevi.h>
#include <stdio.h>

/* Closes a session that rsmLibInitialize opened. */
void close_session(HANDLE session)
{
    int rc = rsmTerminate(session);
    if (rc != 0) fprintf(stderr, "rsmTerminate: RSM answered %d\n", rc);
}

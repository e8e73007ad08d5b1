/*
 * Fills a label buffer in place and passes it with the volume's two ids to rsmUpdateRsmDB.
 */
#include <ravidevi.h>
#include <stdio.h>
#include <string.h>

/* Names the volume's side VOL001 and records its 80-byte tape label. */
int record_label(RsmExt* ext)
{
    RsmStatus status;
    char label[80];
    int rc;

    /* The label carries no terminating zero: ten bytes of text, then seventy blanks. */
    memset(label, ' ', sizeof label);
    memcpy(label, "VOL1VOL001", 10);
    rc = rsmUpdateRsmDB(ext->session, &ext->LMID, &ext->partId,
                        "VOL001", (DWORD)sizeof label, label, &status);
    if (rc != RSM_SUCCESS)
        fprintf(stderr, "rsmUpdateRsmDB: %d (%s, %lu, location %lu)\n",
                rc, status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}

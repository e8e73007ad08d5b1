/*
 * Fetches both strings into local buffers using the session and PMID in ext, then prints them, or
 * the status details on failure.
 */
#include <ravidevi.h>
#include <stdio.h>

/* Prints the bar code and the sequence number of the volume's
 * cartridge. */
int print_cartridge(RsmExt* ext)
{
    RsmStatus status;
    char barCode[RSM_BAR_CODE_SIZE] = "";
    char sequence[RSM_SEQUENCE_NUMBER_SIZE] = "";
    DWORD barCodeLength = 0;
    int rc = rsmGetPData(ext->session, &ext->PMID, barCode,
                         &barCodeLength, sequence, &status);
    if (rc != RSM_SUCCESS) {
        fprintf(stderr, "rsmGetPData: %d (%s, %lu, location %lu)\n", rc,
                status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
        return rc;
    }
    /* A barCodeLength still 0 after a successful call prints "(none)" instead of the buffer. */
    printf("bar code %s, sequence number %s\n",
           barCodeLength ? barCode : "(none)", sequence);
    return rc;
}

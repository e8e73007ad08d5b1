/* One include for the Windows types, the kernel services and the Removable
 * Storage Manager interface: the platform's own headers on Windows, the
 * stand-in's everywhere else. */
#ifndef RSMSIM_PLATFORM_H
#define RSMSIM_PLATFORM_H

#ifdef _WIN32
#include <windows.h>
#include <ntmsapi.h>
#else
#include <rsmsim/wintypes.h>
#include <rsmsim/ntmsapi.h>
#endif

#endif

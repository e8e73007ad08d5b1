#!/usr/bin/env bash
# Checks the Windows artifact's file format and import table:
#   check_imports.sh format  LIBRARY.dll   PE32 for i386
#   check_imports.sh imports LIBRARY.dll   what it needs from which DLL
#   check_imports.sh so      LIBRARY.so    the same for the shared object,
#                                          which takes all of them from the
#                                          stand-in's librsmsim.so
# The RSM operations come from NTMSAPI.dll, exactly those the library calls
# directly (the wide operator request is looked up at run time, so it must
# not be imported); the kernel services from KERNEL32.dll; besides these
# only the C runtime, so that no compiler runtime DLL has to ship with it.
# OBJDUMP names the objdump to use (default: objdump).
set -euo pipefail
kind=$1 library=$2
objdump=${OBJDUMP:-objdump}

fail() { echo "$library: $*" >&2; exit 1; }

expected_rsm=$(printf '%s\n' OpenNtmsSessionA CloseNtmsSession CreateNtmsMediaPoolA DeleteNtmsMediaPool \
  EnumerateNtmsObject GetNtmsObjectInformationA SetNtmsObjectInformationA AllocateNtmsMedia \
  DeallocateNtmsMedia MoveToNtmsMediaPool MountNtmsMedia DismountNtmsMedia UpdateNtmsOmidInfo \
  SubmitNtmsOperatorRequestA | sort)
kernel_services="CreateMutexA WaitForSingleObject ReleaseMutex CloseHandle GetCurrentThreadId GetLocalTime
  Sleep GetLastError LocalAlloc LocalFree LoadLibraryA GetProcAddress FreeLibrary GetACP MultiByteToWideChar"

# The names imported from one DLL (case-insensitive match of its name).
imported_from() {
  "$objdump" -p "$library" | awk -v dll="$1" '
    /^[ \t]*DLL Name:/ { t = (tolower($3) == tolower(dll)); next }
    t && /^[ \t]*vma:/ { next }
    t && NF >= 3 && $1 ~ /^[0-9a-f]+$/ { print $3; next }
    t && NF == 0 { t = 0 }'
}

case "$kind" in
  format)
    header=$("$objdump" -f "$library")
    grep -q 'file format pei-i386' <<<"$header" || fail "not PE32 (pei-i386): $header"
    grep -q 'architecture: i386' <<<"$header" || fail "not for i386: $header"
    echo "PE32 for i386"
    ;;
  imports)
    dlls=$("$objdump" -p "$library" | awk '/^[ \t]*DLL Name:/ {print $3}' | sort -f)
    while read -r dll; do
      case "${dll,,}" in
        ntmsapi.dll|kernel32.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-crt-*) ;;
        *) fail "imports from $dll, which Windows does not provide" ;;
      esac
    done <<<"$dlls"

    actual_rsm=$(imported_from NTMSAPI.dll | sort)
    if [ "$expected_rsm" != "$actual_rsm" ]; then
      echo "imports from NTMSAPI.dll differ from the RSM operations the library calls:" >&2
      diff <(echo "$expected_rsm") <(echo "$actual_rsm") >&2 || true
      exit 1
    fi

    kernel=$(imported_from KERNEL32.dll)
    for name in $kernel_services; do
      grep -qx "$name" <<<"$kernel" || fail "does not import $name from KERNEL32.dll"
    done
    echo "$(echo "$actual_rsm" | wc -l) RSM operations from NTMSAPI.dll, the kernel services from KERNEL32.dll"
    ;;
  so)
    readelf -d "$library" | grep -q 'Shared library: \[librsmsim\.so\.1\]' || fail "does not link librsmsim.so.1"
    undefined=$(nm -D --undefined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
    actual_rsm=$(grep -E 'Ntms' <<<"$undefined" | sort)
    if [ "$expected_rsm" != "$actual_rsm" ]; then
      echo "RSM operations imported by $library differ from those the library calls:" >&2
      diff <(echo "$expected_rsm") <(echo "$actual_rsm") >&2 || true
      exit 1
    fi
    for name in $kernel_services; do
      grep -qx "$name" <<<"$undefined" || fail "does not import $name"
    done
    echo "$(echo "$actual_rsm" | wc -l) RSM operations and the kernel services imported from librsmsim.so"
    ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac

/*
 * Clears the process's dumpable flag with prctl and reports whether the kernel accepted it.
 */
#include "site/CoreDumps.h"

#include <sys/prctl.h>

bool StopCoreDumps() { return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0; }

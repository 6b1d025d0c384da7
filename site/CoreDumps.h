#pragma once

// Keeps the process out of core dumps and out of reach of other processes'
// ptrace and /proc/PID/mem, where the password in memory would be plain.
// Call once at the start, before the account is read; false when the system
// refused.
bool StopCoreDumps();

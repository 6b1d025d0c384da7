#pragma once

#include <string>

// quorrel-engine --bridge: standard input and output joined to the engine
// socket at `socketPath`, for a client on another machine that reaches
// this one through ssh. Returns the exit code: 0 when either side ended,
// 3 when no engine listens there (said on standard error).
int RunBridge(const std::string& socketPath);

// Connects to the engine socket; -1 with the reason in `problem`.
int ConnectToEngine(const std::string& socketPath, std::string& problem);

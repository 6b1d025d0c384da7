#pragma once

#include <chrono>
#include <string>

// Starts quorrel-engine for the bid list this program uses, so that its
// bids go on after the window ends: in a session of its own (the window's
// end, its terminal's hang-up and its process group's signals do not reach
// it), holding none of the window's descriptors (its locks above all), its
// output appended to a log. The engine finds the same files as the window
// because it inherits the window's environment and lies beside it.
// Any one thread; blocks until the engine answers or `patience` is over.
namespace EngineLauncher {

// In the logs folder: what the engine writes on its standard output and error.
constexpr const char* kLogName = "engine.log";

// quorrel-engine beside the program in `programFolder`, or else the one on
// PATH. True once it greets on `socketPath`; false, with the text for the
// user in `problem`, when it could not be started, ended, or did not
// answer in time.
bool Launch(const std::string& programFolder, const std::string& socketPath, const std::string& logPath,
            std::chrono::milliseconds patience, std::string& problem);

}  // namespace EngineLauncher

#pragma once

#include <string>

// Where the engine of a bid list listens: $XDG_RUNTIME_DIR/quorrel/, a
// folder only its user may enter, holding one socket (and its lock) per bid
// list, named after the list's folder so that two lists never meet.
namespace SocketPlace {

// "" when XDG_RUNTIME_DIR names no absolute folder.
std::string Folder();
// The socket of the bid list in `dataFolder`; "" when there is no Folder.
std::string SocketPath(const std::string& dataFolder);
// Its lock, held by the engine that owns the socket.
std::string LockPath(const std::string& dataFolder);

// Makes the folder (mode 0700) or checks the one there: it must be a
// folder of this user that no one else may enter. False, with the text for
// the user in `problem`, otherwise.
bool PrepareFolder(std::string& problem);

}  // namespace SocketPlace

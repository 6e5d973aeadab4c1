#pragma once
// The files the daemon's listeners live in: the private support folder and unix stream sockets in it,
// shared by the daemon's app socket and the agent-hook listener.

#include <sys/un.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corvalune::termd {

// Makes the support folder (UserFolders::supportFolder), each missing component with mode 0700.
bool makeSupportFolder(const std::string& folder);

// Makes a folder of the daemon's own under the support folder (the phone store's "remote", the tailnet
// bridge's state in it), as its files are checked: anything at its name that is not a folder of ours (a
// link, a file) is moved aside, said in the log, and a fresh owner-only folder made, so nothing is written
// through a link into a folder others can read. False, said in the log, when that could not be done.
bool makeStoreFolder(const std::filesystem::path& folder);

// The address for a path, or none when the path is empty or longer than 103 bytes.
std::optional<sockaddr_un> unixAddress(const std::string& path);
// A listening, non-blocking, close-on-exec unix stream socket at the path (mode 0600), or none with errno
// set. Only a stale socket is removed from the path; any other kind of file makes it fail with EEXIST.
std::optional<int> makeUnixListener(const std::string& path);

} // namespace corvalune::termd

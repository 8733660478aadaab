#pragma once
// The users of the NUT protocol bridge: a file of "name:HASH" lines, HASH a crypt(3) string as
// /etc/shadow holds (yescrypt or SHA-512). The passwords travel in clear in that protocol, so they
// must never be the agents' own passwords; the file is refused when others could read the hashes.
#include <map>
#include <optional>
#include <string>

namespace zentrova {

// Why the file at path could be replaced or read by someone else, or empty: the file (where links
// lead) must be owned by root or this program's user, and every folder above it, as named and as
// links resolve it, owned by root or this program's user and not writable by others unless its
// sticky bit keeps them to their own entries.
std::string NutUsersPathProblem(const std::string& path);
// name -> hash. Nothing, with error saying why, for a missing, unreadable, group- or
// world-readable file, one NutUsersPathProblem refuses, or a line that is not "name:HASH" with a yescrypt or SHA-512
// hash.
std::optional<std::map<std::string, std::string>> LoadNutUsers(const std::string& path, std::string& error);
// Whether password matches hash (libcrypt, constant time comparison).
bool CheckNutPassword(const std::string& hash, const std::string& password);
// A fresh yescrypt hash of password; empty when libcrypt cannot make one.
std::string HashNutPassword(const std::string& password);
// A user name NUT clients can send as one word: letters, digits, "._-@", 1 ... 64 characters.
bool ValidNutUserName(const std::string& name);
// Adds or replaces name's line; creates the file with mode 0600. False with error on failure.
bool SetNutUser(const std::string& path, const std::string& name, const std::string& hash, std::string& error);

} // namespace zentrova

/*
 * Checks, loads and rewrites the NUT bridge's users file. NutUsersPathProblem checks the file's
 * owner and every folder above it, both as named and after realpath resolves links. LoadNutUsers
 * then refuses any group or other permission bit and any malformed line, so one bad line rejects
 * the whole file. Passwords are checked and hashed through libcrypt's crypt_r, with its working
 * data wiped afterwards, and SetNutUser rewrites the whole file through ReplaceFile.
 */
#include "shared/NutUsersFile.h"

#include "shared/FileIo.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace zentrova {
namespace {

// Any other scheme fails, including an empty hash.
bool StrongHash(const std::string& hash) {
    return hash.starts_with("$y$") || hash.starts_with("$6$");
}

std::string FolderProblem(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return "cannot check the folder " + folder + ": " + std::strerror(errno);
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return "the folder " + folder + " of the NUT users file belongs to user " + std::to_string(st.st_uid) +
               ", neither root nor this program's user";
    // A folder writable by everyone passes only with the sticky bit, which keeps others from
    // removing or renaming entries they do not own.
    if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
        return "the folder " + folder + " of the NUT users file is writable by everyone";
    return {};
}

// Strips one component per round: "/a/b/f" checks "/a/b", "/a", then "/"; "a/f" checks "a" then
// "."; a bare "f" checks only ".".
std::string FoldersProblem(std::string path) {
    while (true) {
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            return FolderProblem(".");
        // A slash at position 0 keeps "/", so the root is checked last and ends the loop.
        path.resize(slash == 0 ? 1 : slash);
        if (std::string problem = FolderProblem(path); !problem.empty())
            return problem;
        if (path == "/")
            return {};
    }
}

} // namespace

std::string NutUsersPathProblem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "cannot read the NUT users file " + path + ": " + std::strerror(errno);
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return "the NUT users file " + path + " belongs to user " + std::to_string(st.st_uid) +
               ", neither root nor this program's user";
    if (std::string problem = FoldersProblem(path); !problem.empty())
        return problem;
    // A link in the path can lead through folders the first walk never saw, so a resolved path
    // that differs is walked as well.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return "cannot resolve the NUT users file " + path + ": " + std::strerror(errno);
    const std::string resolved = real;
    std::free(real);
    return resolved == path ? std::string() : FoldersProblem(resolved);
}

bool ValidNutUserName(const std::string& name) {
    if (name.empty() || name.size() > 64)
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-' && c != '@')
            return false;
    return true;
}

std::optional<std::map<std::string, std::string>> LoadNutUsers(const std::string& path, std::string& error) {
    if (error = NutUsersPathProblem(path); !error.empty())
        return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read the NUT users file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Any group or other bit refuses the file: 0600 and 0400 pass, 0640 does not.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        error = "the NUT users file " + path + " is open to group or others; make it private (chmod 600 " + path + ")";
        return std::nullopt;
    }
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the NUT users file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::map<std::string, std::string> users;
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        // Dropping a trailing CR lets files with CRLF line ends parse.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // A line without a colon becomes all name and an empty hash, which StrongHash rejects.
        const size_t colon = line.find(':');
        const std::string name = line.substr(0, colon);
        const std::string hash = colon == std::string::npos ? "" : line.substr(colon + 1);
        if (!ValidNutUserName(name) || !StrongHash(hash)) {
            error = "line " + std::to_string(no) + " of the NUT users file " + path +
                    " is not name:HASH with a yescrypt ($y$) or SHA-512 ($6$) hash";
            return std::nullopt;
        }
        // A name listed twice keeps its last line's hash.
        users[name] = hash;
    }
    return users;
}

bool CheckNutPassword(const std::string& hash, const std::string& password) {
    if (!StrongHash(hash))
        return false;
    crypt_data data{};
    const char* out = crypt_r(password.c_str(), hash.c_str(), &data);
    // libcrypt signals failure with a string starting with '*'. The lengths are compared first, so
    // CRYPTO_memcmp reads only within both strings, and its time does not depend on where they
    // differ.
    const bool ok =
        out && out[0] != '*' && std::strlen(out) == hash.size() && CRYPTO_memcmp(out, hash.data(), hash.size()) == 0;
    OPENSSL_cleanse(&data, sizeof data);
    return ok;
}

std::string HashNutPassword(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // A count of 0 and no random bytes leave the cost and the randomness to libcrypt.
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt))
        return {};
    crypt_data data{};
    const char* out = crypt_r(password.c_str(), salt, &data);
    std::string hash = out && out[0] != '*' ? out : "";
    OPENSSL_cleanse(&data, sizeof data);
    return hash;
}

// Every line whose part before the first colon equals name is dropped, duplicates included, and
// the new line goes last. Comments and other lines stay in place, and a missing file starts empty.
bool SetNutUser(const std::string& path, const std::string& name, const std::string& hash, std::string& error) {
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        std::string line;
        while (in && std::getline(in, line))
            if (line.substr(0, line.find(':')) != name)
                lines.push_back(line);
    }
    lines.push_back(name + ":" + hash);
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    if (!ReplaceFile(path, text, 0600, true)) {
        error = "cannot write the NUT users file " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace zentrova

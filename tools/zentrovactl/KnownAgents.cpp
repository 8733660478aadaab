/*
 * Keeps the certificate fingerprints of agents in a text file of "key fingerprint" lines, with the
 * key built by Key. Find reads the file afresh on each call and Pin rewrites it whole, so the
 * object holds only the path.
 */
#include "tools/zentrovactl/KnownAgents.h"

#include "shared/FileIo.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

namespace zentrova::ctl {
namespace {

constexpr size_t kMaxFileSize = 1 << 20;

// A line counts as an entry only if it is not empty, does not start with '#', and holds at least
// two words; any words after the second are ignored.
bool SplitEntry(const std::string& line, std::string& key, std::string& fingerprint) {
    if (line.empty() || line[0] == '#')
        return false;
    std::istringstream in(line);
    return static_cast<bool>(in >> key >> fingerprint);
}

} // namespace

std::string KnownAgents::DefaultPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/')
        return std::string(config) + "/zentrova/known_agents";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/zentrova/known_agents";
}

std::string KnownAgents::Key(const std::string& host, int port) {
    // An IPv6 address is bracketed, so the port stays apart from it as in --agent.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<std::string> KnownAgents::Find(const std::string& host, int port) const {
    FileImage image = ReadImage(m_path, kMaxFileSize);
    if (image.status != ReadStatus::Ok)
        return std::nullopt;
    const std::string wanted = Key(host, port);
    std::istringstream in(image.bytes);
    std::string line, key, fingerprint;
    while (std::getline(in, line))
        if (SplitEntry(line, key, fingerprint) && key == wanted)
            return fingerprint;
    return std::nullopt;
}

bool KnownAgents::Pin(const std::string& host, int port, const std::string& fingerprint, std::string& error) const {
    FileImage image = ReadImage(m_path, kMaxFileSize);
    // Only Failed stops the pin; any other status goes on with the bytes the image holds.
    if (image.status == ReadStatus::Failed) {
        error = "не удалось прочитать " + m_path;
        return false;
    }
    const std::string wanted = Key(host, port);
    std::string out;
    std::istringstream in(image.bytes);
    std::string line, key, old;
    // Every old entry for this key is dropped and all other lines stay, so the new entry appears
    // once, at the end.
    while (std::getline(in, line))
        if (!SplitEntry(line, key, old) || key != wanted)
            out += line + "\n";
    out += wanted + " " + fingerprint + "\n";
    const std::string folder = FolderOf(m_path);
    ::mkdir(FolderOf(folder).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    if (!ReplaceFile(m_path, out, 0600)) {
        error = "не удалось записать " + m_path;
        return false;
    }
    return true;
}

} // namespace zentrova::ctl

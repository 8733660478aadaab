/*
 * Answers NUT sessions from one LineCache per configured line and from a users file that is read
 * again whenever its stat fields change. Upses and Snapshot search the caches by upsName in
 * configuration order. CheckUser refreshes the users map under m_usersMutex before it checks the
 * stored hash. Logins are kept in a multimap from UPS name to peer address.
 */
#include "nut/BridgeBackend.h"

#include "shared/NutUsersFile.h"

#include <sys/stat.h>

#include <cstdio>

namespace zentrova::nut {

BridgeBackend::BridgeBackend(const NutConfig& config)
    : m_usersPath(config.usersPath), m_anonymousRead(config.anonymousRead) {
    for (const auto& line : config.lines)
        m_caches.push_back(std::make_unique<LineCache>(line));
}

void BridgeBackend::StartPolling() {
    for (auto& c : m_caches)
        c->Start();
}

void BridgeBackend::StopPolling() {
    for (auto& c : m_caches)
        c->Stop();
}

std::vector<std::pair<std::string, std::string>> BridgeBackend::Upses() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& c : m_caches)
        out.emplace_back(c->Line().upsName, c->Line().description);
    return out;
}

std::shared_ptr<const LineSnapshot> BridgeBackend::Snapshot(const std::string& ups) const {
    for (const auto& c : m_caches)
        if (c->Line().upsName == ups)
            return c->Snapshot();
    return nullptr;
}

void BridgeBackend::RefreshUsers() const {
    struct stat st {};
    // With no path, or a file that cannot be stat'ed, nobody can log in and nothing is logged; the
    // empty m_usersSeen makes the next call read the file afresh.
    if (m_usersPath.empty() || ::stat(m_usersPath.c_str(), &st) != 0) {
        m_users.clear();
        m_usersSeen.clear();
        return;
    }
    // Every field a chmod, chown, edit or replacement changes; a folder on the path that changed
    // is caught by the checks LoadNutUsers makes on each read.
    const std::string seen = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                             std::to_string(st.st_mode) + ":" + std::to_string(st.st_uid) + ":" +
                             std::to_string(st.st_gid) + ":" + std::to_string(st.st_size) + ":" +
                             std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    // The path is checked on every call, even when the stat fields are unchanged; if there is a
    // problem, m_usersSeen is emptied so the file is read again once the problem is gone.
    std::string error = NutUsersPathProblem(m_usersPath);
    if (error.empty() && seen == m_usersSeen)
        return;
    m_usersSeen = error.empty() ? seen : std::string();
    std::optional<std::map<std::string, std::string>> users;
    if (error.empty())
        users = LoadNutUsers(m_usersPath, error);
    if (!users) {
        // Each distinct message is logged once, so a broken file does not flood the log on every
        // login attempt.
        if (error != m_usersError)
            std::fprintf(stderr, "zentrova-nutd: %s; no user may log in until it is mended.\n", error.c_str());
        m_usersError = error;
        m_users.clear();
        return;
    }
    m_usersError.clear();
    m_users = std::move(*users);
}

bool BridgeBackend::CheckUser(const std::string& name, const std::string& password) const {
    std::string hash;
    {
        std::lock_guard lock(m_usersMutex);
        RefreshUsers();
        auto it = m_users.find(name);
        if (it == m_users.end())
            return false;
        // The hash is copied out so the slow password check runs after the lock is released; the
        // lock covers only the refresh and the lookup.
        hash = it->second;
    }
    return CheckNutPassword(hash, password);
}

std::vector<std::string> BridgeBackend::Logins(const std::string& ups) const {
    std::vector<std::string> out;
    auto [from, to] = m_logins.equal_range(ups);
    for (auto it = from; it != to; ++it)
        out.push_back(it->second);
    return out;
}

void BridgeBackend::AddLogin(const std::string& ups, const std::string& peer) {
    // Duplicates are kept: the same peer logged in twice gives two entries, and each RemoveLogin
    // call takes out one of them.
    m_logins.emplace(ups, peer);
}

void BridgeBackend::RemoveLogin(const std::string& ups, const std::string& peer) {
    auto [from, to] = m_logins.equal_range(ups);
    for (auto it = from; it != to; ++it)
        if (it->second == peer) {
            m_logins.erase(it);
            return;
        }
}

} // namespace zentrova::nut

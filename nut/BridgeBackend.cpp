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
    if (m_usersPath.empty() || ::stat(m_usersPath.c_str(), &st) != 0) {
        m_users.clear();
        m_usersMtime = {-1, 0};
        return;
    }
    if (st.st_mtim.tv_sec == m_usersMtime.tv_sec && st.st_mtim.tv_nsec == m_usersMtime.tv_nsec &&
        st.st_ino == m_usersInode)
        return;
    m_usersMtime = st.st_mtim;
    m_usersInode = st.st_ino;
    std::string error;
    auto users = LoadNutUsers(m_usersPath, error);
    if (!users) {
        std::fprintf(stderr, "zentrova-nutd: %s; no user may log in until it is mended.\n", error.c_str());
        m_users.clear();
        return;
    }
    m_users = std::move(*users);
}

bool BridgeBackend::CheckUser(const std::string& name, const std::string& password) const {
    RefreshUsers();
    auto it = m_users.find(name);
    return it != m_users.end() && CheckNutPassword(it->second, password);
}

std::vector<std::string> BridgeBackend::Logins(const std::string& ups) const {
    std::vector<std::string> out;
    auto [from, to] = m_logins.equal_range(ups);
    for (auto it = from; it != to; ++it)
        out.push_back(it->second);
    return out;
}

void BridgeBackend::AddLogin(const std::string& ups, const std::string& peer) {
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

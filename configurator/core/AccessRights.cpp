/*
 * Works out from the process's ids and the file permissions whether it may write the configuration
 * file and control the service. When either is missing, it builds a Russian warning naming each
 * lack and how to gain the rights. InGroup checks the effective group id first, then the
 * supplementary group list.
 */
#include "configurator/core/AccessRights.h"

#include "shared/FileIo.h"

#include <grp.h>
#include <unistd.h>

#include <vector>

namespace zentrova::tessbar {
namespace {

bool InGroup(const std::string& name) {
    const group* g = getgrnam(name.c_str());
    // A group that does not exist counts as no membership.
    if (!g)
        return false;
    if (getegid() == g->gr_gid)
        return true;
    // The first call only asks how many supplementary groups there are; the second fills the
    // vector and may return fewer.
    int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    n = getgroups(n, groups.data());
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<size_t>(i)] == g->gr_gid)
            return true;
    return false;
}

} // namespace

AccessRights CheckAccessRights(const std::string& configFile, const std::string& group) {
    AccessRights r;
    // An existing file needs write access to itself; a file not yet created needs write access to
    // its folder, where it would be made.
    r.canWriteConfig = access(configFile.c_str(), F_OK) == 0 ? access(configFile.c_str(), W_OK) == 0
                                                             : access(FolderOf(configFile).c_str(), W_OK) == 0;
    // root passes without any group check.
    r.canControlService = geteuid() == 0 || InGroup(group);
    if (!r.canWriteConfig || !r.canControlService) {
        r.warning = "Для изменения настроек нужны права администратора.";
        if (!r.canWriteConfig)
            r.warning += " Нет права на запись в файл " + configFile + ".";
        if (!r.canControlService)
            r.warning += " Нет права управлять службой harvola.service.";
        r.warning += " Запустите утилиту от имени root (sudo tessbar) или добавьте пользователя в группу " + group +
                     " (sudo usermod -aG " + group + " $USER) и войдите в систему заново.";
    }
    return r;
}

} // namespace zentrova::tessbar

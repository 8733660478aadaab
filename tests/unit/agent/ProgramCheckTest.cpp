#include "agent/protect/ProgramCheck.h"

#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using test::TempProgramFolder;
using test::WriteFileBytes;

// Every way a program named in the settings is refused, and the forms that are started.
TEST(ProgramCheckTest, OnlyProgramsNobodyElseCouldHavePlacedAreStarted) {
    TempProgramFolder folder;
    const std::string dir = folder.Path();
    auto script = [&](const std::string& name, mode_t mode) {
        const std::string path = dir + "/" + name;
        WriteFileBytes(path, "#!/bin/sh\nexit 0\n");
        ::chmod(path.c_str(), mode);
        return path;
    };
    script("ok.sh", 0755);
    script("private.sh", 0700);
    script("group-writable.sh", 0775);
    script("world-writable.sh", 0757);
    const std::string other = script("other-owner.sh", 0755);
    const bool canChown = ::geteuid() == 0 && ::chown(other.c_str(), 65534, 65534) == 0;
    ::mkdir((dir + "/sub").c_str(), 0755);
    script("sub/in-sub.sh", 0755);
    ::symlink((dir + "/group-writable.sh").c_str(), (dir + "/link-to-writable").c_str());
    ::symlink((dir + "/ok.sh").c_str(), (dir + "/link-to-ok").c_str());

    struct Case {
        std::string name;
        int result;
        std::string path;
    };
    const Case cases[] = {
        {"ok.sh", 0, dir + "/ok.sh"}, // a bare name is looked up in the program folder
        {dir + "/ok.sh", 0, dir + "/ok.sh"},
        {dir + "/private.sh", 0, dir + "/private.sh"},
        {dir + "/link-to-ok", 0, dir + "/link-to-ok"}, // the file a link names is judged
        {"", ENOENT, ""},
        {dir + "/missing.sh", ENOENT, dir + "/missing.sh"},
        {"missing.sh", ENOENT, dir + "/missing.sh"},
        {"sub/in-sub.sh", EACCES, "sub/in-sub.sh"}, // relative: depends on the working folder
        {"./ok.sh", EACCES, "./ok.sh"},
        {dir + "/sub", EACCES, dir + "/sub"},
        {"sub", EACCES, dir + "/sub"},
        {dir + "/group-writable.sh", EACCES, dir + "/group-writable.sh"},
        {dir + "/world-writable.sh", EACCES, dir + "/world-writable.sh"},
        {dir + "/link-to-writable", EACCES, dir + "/link-to-writable"},
        {"/dev/null", EACCES, "/dev/null"},
    };
    for (const Case& c : cases) {
        ProgramCheck check = CheckProgramToStart(c.name, dir);
        EXPECT_EQ(check.result, c.result) << c.name << ": " << check.reason;
        EXPECT_EQ(check.path, c.path) << c.name;
        EXPECT_EQ(check.reason.empty(), c.result == 0) << c.name;
    }
    // A folder on the way that others may write to lets them swap the program, unless its sticky bit
    // keeps them to their own entries.
    ::mkdir((dir + "/shared").c_str(), 0777);
    ::chmod((dir + "/shared").c_str(), 0777);
    ::mkdir((dir + "/shared/deeper").c_str(), 0755);
    script("shared/deeper/deep.sh", 0755);
    ::mkdir((dir + "/group").c_str(), 0770);
    ::chmod((dir + "/group").c_str(), 0770);
    script("group/in-group.sh", 0755);
    ::mkdir((dir + "/sticky").c_str(), 0777);
    ::chmod((dir + "/sticky").c_str(), 01777);
    script("sticky/in-sticky.sh", 0755);
    ::symlink((dir + "/shared/deeper/deep.sh").c_str(), (dir + "/link-into-shared").c_str());
    ::symlink((dir + "/ok.sh").c_str(), (dir + "/shared/link-to-ok").c_str());
    const Case folderCases[] = {
        {dir + "/shared/deeper/deep.sh", EACCES, dir + "/shared/deeper/deep.sh"}, // any folder up the path
        {dir + "/group/in-group.sh", EACCES, dir + "/group/in-group.sh"},
        {dir + "/sticky/in-sticky.sh", 0, dir + "/sticky/in-sticky.sh"},
        {dir + "/link-into-shared", EACCES, dir + "/link-into-shared"},   // where the link leads
        {dir + "/shared/link-to-ok", EACCES, dir + "/shared/link-to-ok"}, // where the link lies
    };
    for (const Case& c : folderCases) {
        ProgramCheck check = CheckProgramToStart(c.name, dir);
        EXPECT_EQ(check.result, c.result) << c.name << ": " << check.reason;
        if (c.result != 0) {
            EXPECT_NE(check.reason.find("folder "), std::string::npos) << check.reason;
        }
    }
    if (canChown) {
        ProgramCheck check = CheckProgramToStart(other, dir);
        EXPECT_EQ(check.result, EACCES);
        EXPECT_NE(check.reason.find("65534"), std::string::npos);
    }
}

} // namespace
} // namespace zentrova

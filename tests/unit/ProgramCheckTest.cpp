/*
 * Runs CheckProgramToStart over a table of names, against scripts made with known modes, links and
 * a subfolder. For each name it checks the errno-style result, the reported path, and that a
 * reason is given exactly when the program is refused. The owner case only runs as root, where the
 * file can be handed to uid 65534.
 */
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
    // chown is attempted only as root. Elsewhere canChown stays false and the other-owner case is
    // skipped.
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
    // The third field is the path reported back. A bare name gets the program folder prefixed, a
    // name with a slash is reported as given, and the empty name reports an empty path.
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
        // Every refusal must come with a reason, and the reason must be empty on success.
        EXPECT_EQ(check.reason.empty(), c.result == 0) << c.name;
    }
    if (canChown) {
        ProgramCheck check = CheckProgramToStart(other, dir);
        EXPECT_EQ(check.result, EACCES);
        // The refusal reason must name the foreign owner's id.
        EXPECT_NE(check.reason.find("65534"), std::string::npos);
    }
}

} // namespace
} // namespace zentrova

/*
 * Checks two routines from FileIo. The first test checks that a freshly created folder and file
 * get modes closed to others, while a replacement keeps the old file's mode and owner. The second
 * checks that only old temporaries named like a replacement's are cleared from a folder.
 */
#include "shared/FileIo.h"

#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using test::TempProgramFolder;

// Returns a zeroed stat when the path is missing, so the mode checks then fail instead of reading
// garbage.
struct stat Stat(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

TEST(FileIoTest, NewFilesAndFoldersAreClosedToOthersAndAReplacementKeepsModeAndOwner) {
    TempProgramFolder folder;
    const std::string data = folder.Path() + "/New";
    {
        FolderLock lock(data); // creates the folder
        ASSERT_TRUE(lock.Locked());
    }
    EXPECT_EQ(Stat(data).st_mode & 07777, 0750u);
    const std::string path = data + "/Tessbar.ini";
    ASSERT_TRUE(ReplaceFile(path, "[Ups1]\n", ReadImage(path, 1024).mode));
    EXPECT_EQ(Stat(path).st_mode & 07777, 0640u);

    ::chmod(path.c_str(), 0600);
    // Only root can hand the file to uid 65534; otherwise the ownership checks are skipped.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    // 0644 is passed on purpose: the result must keep the existing 0600 rather than take the mode
    // given.
    ASSERT_TRUE(ReplaceFile(path, "[Ups1]\nComPort=COM1\n", 0644));
    EXPECT_EQ(test::ReadFileBytes(path), "[Ups1]\nComPort=COM1\n");
    EXPECT_EQ(Stat(path).st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(Stat(path).st_uid, 65534u);
        EXPECT_EQ(Stat(path).st_gid, 65534u);
    }
}

TEST(FileIoTest, OnlyStaleTemporariesOfAReplacementAreRemoved) {
    TempProgramFolder folder;
    const std::string data = folder.Path() + "/Data";
    auto make = [&](const std::string& name, bool old) {
        test::WriteFileBytes(data + "/" + name, "x");
        if (old) {
            timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            ::utimensat(AT_FDCWD, (data + "/" + name).c_str(), times, 0);
        }
    };
    make(".Tessbar.ini.AbC123", true);
    make(".UpsCOM1_7050.log.x9Y8z7", true);
    make(".Tessbar.ini.Fresh1", false); // a replacement in progress elsewhere
    make("Tessbar.ini", true);
    make(".hidden", true);
    make(".Tessbar.ini.toolong", true);
    // Of the six files, only the two old dot-names with a six-character suffix count. The fresh
    // one, the plain name, .hidden and the seven-character suffix all stay.
    EXPECT_EQ(RemoveStaleTemporaries(data), 2);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(data))
        left.insert(e.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{".Tessbar.ini.Fresh1", "Tessbar.ini", ".hidden", ".Tessbar.ini.toolong"}));
}

} // namespace
} // namespace zentrova

/*
 * Exercises the file helpers in a throw-away program folder made fresh for each test. FolderLock
 * creates the data folder, ReplaceFile swaps in new file contents and RemoveStaleTemporaries
 * sweeps leftovers of replacements. A replacement is expected to keep the mode and owner of the
 * file it replaces, with its mode argument applying only to a file that is new. It writes through
 * links that lead to a regular file, or to a file not yet there, and leaves fifos, devices and
 * folders untouched. Under root it also refuses a link owned by another user.
 */
#include "shared/FileIo.h"

#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using test::TempProgramFolder;

// Returns a zeroed stat when the call fails, so a missing path reads as mode 0 and fails the
// checks instead of passing by accident.
struct stat Stat(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

TEST(FileIoTest, NewFilesAndFoldersAreClosedToOthersAndAReplacementKeepsModeAndOwner) {
    TempProgramFolder folder;
    const std::string data = folder.Path() + "/New";
    {
        // Taking the lock is what creates the folder; the scope releases the lock before the
        // folder's mode is checked.
        FolderLock lock(data); // creates the folder
        ASSERT_TRUE(lock.Locked());
    }
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so a plain 0750 is required.
    EXPECT_EQ(Stat(data).st_mode & 07777, 0750u);
    const std::string path = data + "/Tessbar.ini";
    // The file does not exist yet, so whatever mode ReadImage reports for it is what ReplaceFile
    // receives; the new file must come out as 0640.
    ASSERT_TRUE(ReplaceFile(path, "[Ups1]\n", ReadImage(path, 1024).mode));
    EXPECT_EQ(Stat(path).st_mode & 07777, 0640u);

    ::chmod(path.c_str(), 0600);
    // Changing the owner needs root, so without it only the mode half of the check runs.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    // The 0644 passed here must not win: the existing file was set to 0600 just above, and that
    // mode has to survive the replacement.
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
            // Access and modification times are set to a fixed second long past, making the file
            // old enough for the sweep; files made with old false keep the current time.
            timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
            ::utimensat(AT_FDCWD, (data + "/" + name).c_str(), times, 0);
        }
    };
    // Only these two are both old and shaped like a replacement's temporary: a leading dot, the
    // target's name, the zentrova-tmp- marker and a suffix of letters and digits.
    make(".Tessbar.ini.zentrova-tmp-AbC123", true);
    make(".UpsCOM1_7050.log.zentrova-tmp-x9Y8z7", true);
    make(".Tessbar.ini.zentrova-tmp-Fresh1", false); // a replacement in progress elsewhere
    make("Tessbar.ini", true);
    make(".hidden", true);
    // An administrator's hidden files, whatever their shape.
    make(".Tessbar.ini.backup", true);
    // Has a suffix but lacks the zentrova-tmp- marker.
    make(".Tessbar.ini.AbC123", true);
    make(".notes.zentrova-tmp-", true);
    // A single character that is no letter or digit in the suffix is enough to keep the file.
    make(".Tessbar.ini.zentrova-tmp-AbC12!", true);
    // The return value counts the files removed, here exactly the two old, well-formed
    // temporaries.
    EXPECT_EQ(RemoveStaleTemporaries(data), 2);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(data))
        left.insert(e.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{".Tessbar.ini.zentrova-tmp-Fresh1", "Tessbar.ini", ".hidden",
                                           ".Tessbar.ini.backup", ".Tessbar.ini.AbC123", ".notes.zentrova-tmp-",
                                           ".Tessbar.ini.zentrova-tmp-AbC12!"}));

    // A replacement that finished leaves no temporary of its own.
    ASSERT_TRUE(ReplaceFile(data + "/Tessbar.ini", "[Ups1]\n", 0640));
    std::set<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(data))
        after.insert(e.path().filename());
    EXPECT_EQ(after, left);
}

// What a replacement does with each kind of file at the path it is given.
TEST(FileIoTest, AReplacementWritesThroughLinksAndNeverReplacesWhatIsNoRegularFile) {
    TempProgramFolder folder;
    const std::string data = folder.Path() + "/Data";
    const std::string elsewhere = folder.Path() + "/etc";
    std::filesystem::create_directories(elsewhere);
    struct KindCase {
        const char* name;
        std::function<void(const std::string& path)> make;
        bool written;
        std::string reachedFile; // where the bytes land; empty: the path itself
    };
    // Each case builds one kind of object at the path; the loop then checks whether ReplaceFile
    // wrote and where the bytes landed.
    const KindCase cases[] = {
        {"Missing", [](const std::string&) {}, true, ""},
        {"Regular", [](const std::string& p) { test::WriteFileBytes(p, "old"); }, true, ""},
        {"LinkToAFile",
         [&](const std::string& p) {
             test::WriteFileBytes(elsewhere + "/real.ini", "old");
             // A relative link target resolves from the link's own folder, Data, so
             // ../etc/real.ini reaches the elsewhere folder.
             std::filesystem::create_symlink("../etc/real.ini", p);
         },
         true, elsewhere + "/real.ini"},
        {"LinkToALink",
         [&](const std::string& p) {
             test::WriteFileBytes(elsewhere + "/real2.ini", "old");
             std::filesystem::create_symlink(elsewhere + "/real2.ini", elsewhere + "/hop");
             // Two hops: the chain is followed to its end and only the file there receives the
             // bytes.
             std::filesystem::create_symlink(elsewhere + "/hop", p);
         },
         true, elsewhere + "/real2.ini"},
        {"LinkToAFileNotYetThere",
         [&](const std::string& p) { std::filesystem::create_symlink(elsewhere + "/new.ini", p); }, true,
         elsewhere + "/new.ini"},
        {"Fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false, ""},
        {"LinkToADevice", [](const std::string& p) { std::filesystem::create_symlink("/dev/null", p); }, false, ""},
        {"Folder", [](const std::string& p) { std::filesystem::create_directory(p); }, false, ""},
    };
    for (const KindCase& c : cases) {
        const std::string path = data + "/" + c.name + ".ini";
        // Idempotent, so it only has an effect in the first round, which needs the folder to
        // exist.
        std::filesystem::create_directories(data);
        c.make(path);
        struct stat before {};
        ::lstat(path.c_str(), &before);
        EXPECT_EQ(ReplaceFile(path, "new\n", 0640), c.written) << c.name;
        struct stat after {};
        ::lstat(path.c_str(), &after);
        if (c.written && !c.reachedFile.empty()) {
            EXPECT_TRUE(S_ISLNK(after.st_mode)) << c.name << ": the link stays a link";
            EXPECT_EQ(test::ReadFileBytes(c.reachedFile), "new\n") << c.name;
        } else if (c.written) {
            EXPECT_TRUE(S_ISREG(after.st_mode)) << c.name;
            EXPECT_EQ(test::ReadFileBytes(path), "new\n") << c.name;
        } else {
            // Unchanged mode and inode show that the object was neither replaced by a new file nor
            // changed in type.
            EXPECT_EQ(after.st_mode, before.st_mode) << c.name << ": left as it was";
            EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        }
    }
    // No temporaries left in either folder.
    for (const auto* dir : {&data, &elsewhere})
        for (const auto& e : std::filesystem::directory_iterator(*dir))
            EXPECT_EQ(e.path().filename().string().find("zentrova-tmp"), std::string::npos) << e.path();
}

// A link another user planted in a folder the writer shares with a group is not followed: a root
// agent never writes where a group member points it.
TEST(FileIoTest, ALinkOfAnotherUserIsNotFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    TempProgramFolder folder;
    const std::string data = folder.Path() + "/Data";
    std::filesystem::create_directories(data);
    const std::string victim = folder.Path() + "/system-file";
    test::WriteFileBytes(victim, "root's\n");
    const std::string link = data + "/Tessbar.ini";
    std::filesystem::create_symlink(victim, link);
    // Giving the link to another owner is the only difference from the accepted case below.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    // Refused with false, and the file the link points at keeps its contents.
    EXPECT_FALSE(ReplaceFile(link, "planted\n", 0640));
    EXPECT_EQ(test::ReadFileBytes(victim), "root's\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0); // an administrator's own link is followed
    EXPECT_TRUE(ReplaceFile(link, "mended\n", 0640));
    EXPECT_EQ(test::ReadFileBytes(victim), "mended\n");
}

} // namespace
} // namespace zentrova

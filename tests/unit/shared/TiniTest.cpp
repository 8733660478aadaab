/*
 * Exercises Tini, the INI reader and writer, and the Ini* helper functions built on it, against
 * real files in a temporary program folder. The tests fix the on-disk contract: the Ex reads write
 * a missing default back, names match without case and the first duplicate wins, text is stored as
 * Windows-1251, a write changes only its own line, and concurrent writers from threads and forked
 * processes lose nothing. Failure paths run in a forked child through InChild, so a file-size
 * limit or a dropped user identity never reaches the test process; there a write must report false
 * and leave the old bytes.
 */
#include "shared/Tini.h"
#include "shared/ConfigCheck.h"
#include "shared/IniHelpers.h"

#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using test::ReadFileBytes;
using test::TempProgramFolder;
using test::WriteFileBytes;

// Each test gets a fresh TempProgramFolder; Path, Write and Bytes all address the same Test.ini in
// its data folder.
class TiniTest : public testing::Test {
protected:
    std::string Path() const { return folder.DataPath("Test.ini"); }
    void Write(const std::string& bytes) const { WriteFileBytes(Path(), bytes); }
    std::string Bytes() const { return ReadFileBytes(Path()); }

    // Runs fn in a child process (so limits and identities stay there) and returns its exit code.
    static int InChild(const std::function<int()>& fn) {
        // The child leaves through _exit so the copied gtest state and atexit handlers never run a
        // second time.
        pid_t pid = fork();
        if (pid == 0)
            _exit(fn());
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal maps to -1, so it can never pass as exit code 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempProgramFolder folder;
};

// The same object sees the file replaced behind it, so reads come from the current file and not
// from a copy taken at construction.
TEST_F(TiniTest, ReadStringExWritesTheDefaultBackOnce) {
    Tini ini(Path());
    EXPECT_EQ(ini.ReadStringEx("Harvola", "Community", "public"), "public");
    EXPECT_EQ(Bytes(), "[Harvola]\nCommunity=public\n");
    Write("[Harvola]\nCommunity=private\n");
    EXPECT_EQ(ini.ReadStringEx("Harvola", "Community", "public"), "private");
    EXPECT_EQ(Bytes(), "[Harvola]\nCommunity=private\n");
}

// A non-numeric value returns the default without being overwritten; a missing key gets its
// default written, which the plain ReadInteger then finds as 7.
TEST_F(TiniTest, ReadIntegerExKeepsANonNumericValue) {
    Write("[S]\nK=abc\n");
    Tini ini(Path());
    EXPECT_EQ(ini.ReadIntegerEx("S", "K", 250), 250);
    EXPECT_EQ(Bytes(), "[S]\nK=abc\n");
    EXPECT_EQ(ini.ReadIntegerEx("S", "Missing", 7), 7);
    EXPECT_EQ(ini.ReadInteger("S", "Missing", 0), 7);
}

// Only the text "1" reads true: "2" is false even with a true default. A missing key with default
// true is written back as "1".
TEST_F(TiniTest, BooleansAreTrueOnlyForOne) {
    Write("[S]\nTwo=2\nOne=1\nZero=0\n");
    EXPECT_FALSE(IniReadBool(Path(), "S", "Two", true));
    EXPECT_TRUE(IniReadBool(Path(), "S", "One", false));
    EXPECT_FALSE(IniReadBool(Path(), "S", "Zero", true));
    EXPECT_TRUE(IniReadBool(Path(), "S", "New", true));
    EXPECT_EQ(Tini(Path()).ReadString("S", "New", ""), "1");
    IniWriteBool(Path(), "S", "Two", false);
    EXPECT_EQ(Tini(Path()).ReadString("S", "Two", ""), "0");
}

// The object exists before the file is written, again showing reads at call time. The write under
// other letter case updates the first [harvola] line in place with its original spelling and
// leaves the duplicate section untouched.
TEST_F(TiniTest, NamesIgnoreCaseAndTheFirstDuplicateCounts) {
    Tini ini(Path());
    Write("[harvola]\nlinecount=3\n[HARVOLA]\nLineCount=9\n[\xd0\xe0\xe7\xe4\xe5\xeb]\n\xca\xeb\xfe\xf7=1\n");
    EXPECT_EQ(ini.ReadInteger("Harvola", "LineCount", 0), 3);
    EXPECT_EQ(ini.ReadInteger("РАЗДЕЛ", "ключ", 0), 1);
    ini.WriteInteger("HarVola", "LINECOUNT", 4);
    EXPECT_EQ(ini.ReadInteger("Harvola", "LineCount", 0), 4);
    EXPECT_NE(Bytes().find("[harvola]\nlinecount=4\n[HARVOLA]\nLineCount=9\n"), std::string::npos) << Bytes();
}

// The expected bytes are the value's single-byte encoding, while ReadString hands back the
// original UTF-8 text.
TEST_F(TiniTest, TextsAreWindows1251OnDisk) {
    Tini ini(Path());
    ini.WriteString("Ups1", "UPSName", "ИБП в серверной");
    EXPECT_EQ(Bytes(), "[Ups1]\nUPSName=\xc8\xc1\xcf \xe2 \xf1\xe5\xf0\xe2\xe5\xf0\xed\xee\xe9\n");
    EXPECT_EQ(ini.ReadString("Ups1", "UPSName", ""), "ИБП в серверной");
}

// Each CR and each LF becomes a space, so "\r\n" turns into two spaces and the text after it stays
// inside the one value.
TEST_F(TiniTest, ALineBreakInAValueCannotAddKeysOrSections) {
    Tini ini(Path());
    ini.WriteString("Ups1", "EditRunPrgImmediateFaul", "/bin/x\r\n[Harvola]\nLineCount=99");
    EXPECT_EQ(ini.ReadString("Ups1", "EditRunPrgImmediateFaul", ""), "/bin/x  [Harvola] LineCount=99");
    EXPECT_FALSE(ini.ValueExists("Harvola", "LineCount"));
    EXPECT_EQ(Bytes(), "[Ups1]\nEditRunPrgImmediateFaul=/bin/x  [Harvola] LineCount=99\n");
}

// The file holds text before any section, control and NUL bytes, a comment, CRLF endings and no
// final line break.
TEST_F(TiniTest, WritesChangeOnlyTheirLineAndKeepTheRest) {
    const std::string damaged = std::string("garbage before any section\r\n[Ups1]\r\nComPort=COM1\r\n\x01\x02\xff") +
                                std::string("\0binary\0", 8) + "\r\n; comment=1\r\n\r\n[Other]\r\nX=1";
    Write(damaged);
    Tini ini(Path());
    EXPECT_EQ(ini.ReadString("Ups1", "ComPort", ""), "COM1");
    ini.WriteString("Ups1", "UDPport", "7051");
    ini.WriteString("Ups1", "ComPort", "COM2");
    // ComPort is replaced in place, the new UDPport line goes after the section's last non-blank
    // line and before the blank one, and only the unterminated last line gains a plain LF.
    const std::string expected = std::string("garbage before any section\r\n[Ups1]\r\nComPort=COM2\r\n\x01\x02\xff") +
                                 std::string("\0binary\0", 8) +
                                 "\r\n; comment=1\r\nUDPport=7051\r\n\r\n[Other]\r\nX=1\n";
    EXPECT_EQ(Bytes(), expected);
    EXPECT_EQ(ini.ReadInteger("Other", "X", 0), 1);
}

// Every IniWriteInteger is a separate read-modify-write, so all (4 + 3) × 25 = 175 values
// surviving requires writes to be serialised across threads and processes alike; the -1 default
// marks a lost key since written values are 0 to 24.
TEST_F(TiniTest, ConcurrentWritersFromThreadsAndProcessesKeepEveryWrite) {
    constexpr int kThreads = 4, kProcesses = 3, kKeys = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int k = 0; k < kKeys; ++k)
                IniWriteInteger(Path(), "P" + std::to_string(p), "K" + std::to_string(k), k);
            _exit(0);
        }
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k)
                IniWriteInteger(Path(), "T" + std::to_string(t), "K" + std::to_string(k), k);
        });
    for (auto& t : threads)
        t.join();
    for (pid_t pid : children)
        waitpid(pid, nullptr, 0);

    Tini ini(Path());
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(ini.ReadInteger("T" + std::to_string(t), "K" + std::to_string(k), -1), k);
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(ini.ReadInteger("P" + std::to_string(p), "K" + std::to_string(k), -1), k);
}

// With SIGXFSZ ignored, exceeding the 8-byte limit makes the write call fail instead of killing
// the child; exit code 1 would mean WriteString claimed success.
TEST_F(TiniTest, AFailedWriteLeavesTheOldFileWhole) {
    const std::string old = "[Ups1]\nComPort=COM1\n";
    Write(old);
    // A file size limit makes the temporary file's write fail, whoever runs the test.
    int rc = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        return Tini(Path()).WriteString("Ups1", "UPSName", "A long enough name") ? 1 : 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Bytes(), old);
}

// The data folder becomes 0555 so no file can be created in it, while Test.ini stays readable by
// anyone. Child exit codes: 3 the user switch failed, 2 a read went wrong, 1 the write claimed
// success; the Ex read must still return its default although it cannot be stored.
TEST_F(TiniTest, AReadOnlyFolderRefusesWritesAndDefaultsStillRead) {
    const std::string old = "[Ups1]\nComPort=COM1\n";
    Write(old);
    chmod(folder.Path().c_str(), 0755);
    chmod(Path().c_str(), 0644);
    chmod(folder.DataPath("").c_str(), 0555);
    int rc = InChild([&] {
        // root ignores folder modes; drop to an ordinary user first
        if (geteuid() == 0) {
            passwd* nobody = getpwnam("nobody");
            if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
                return 3;
        }
        Tini ini(Path());
        if (ini.ReadStringEx("Ups1", "AcPass", "x") != "x" || ini.ReadString("Ups1", "ComPort", "") != "COM1")
            return 2;
        return ini.WriteString("Ups1", "UPSName", "n") ? 1 : 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Bytes(), old);
}

// truncate makes a sparse file one byte over kMaxFileSize without writing that much data; such a
// file reads as absent and is not rewritten, so its size stays.
TEST_F(TiniTest, AnOversizedFileIsNeitherReadNorReplaced) {
    Write("[Ups1]\nComPort=COM1\n");
    ASSERT_EQ(truncate(Path().c_str(), static_cast<off_t>(Tini::kMaxFileSize) + 1), 0); // sparse
    Tini ini(Path());
    EXPECT_EQ(ini.ReadString("Ups1", "ComPort", "none"), "none");
    EXPECT_FALSE(ini.WriteString("Ups1", "ComPort", "COM2"));
    struct stat st {};
    stat(Path().c_str(), &st);
    EXPECT_EQ(static_cast<size_t>(st.st_size), Tini::kMaxFileSize + 1);
}

// start is 20 + 980 + 1 = 1001 bytes against a 1024-byte limit. The default line
// "EditRunBeforeShutDown=" plus 40 characters and LF adds 63 bytes and a 40-character UPSName line
// adds 49, both over; "UPSName=n" adds 10, giving 1011.
TEST_F(TiniTest, AWriteNeverGrowsAFilePastItsReadersLimitNorStoresANulByte) {
    const std::string start = "[Ups1]\nComPort=COM1\n" + std::string(1000 - 20, ';') + "\n";
    Write(start);
    Tini ini(Path(), 1024);
    // A default written back would take the file past 1024 bytes: kept in memory only.
    EXPECT_EQ(ini.ReadStringEx("Ups1", "EditRunBeforeShutDown", std::string(40, 'x')), std::string(40, 'x'));
    EXPECT_FALSE(ini.WriteString("Ups1", "UPSName", std::string(40, 'n')));
    EXPECT_EQ(Bytes(), start);
    EXPECT_TRUE(ini.WriteString("Ups1", "UPSName", "n")); // what still fits is written
    EXPECT_LE(Bytes().size(), 1024u);

    // A value containing a NUL byte is refused as a whole and nothing is written.
    EXPECT_FALSE(Tini(Path()).WriteString("Ups1", "UPSName", std::string("a\0b", 3)));
    EXPECT_EQ(Bytes().find('\0'), std::string::npos);
}

// The agent reads its configuration through these helpers, which write missing defaults back: a
// file of exactly the size a start accepts stays that size, so the next start still accepts it.
TEST_F(TiniTest, TheHelpersNeverWriteTheConfigurationPastWhatAStartAccepts) {
    // Filler keys run until within 16 bytes of kMaxConfigurationBytes, then one line of 'z' pads
    // the text to exactly that size, so any write-back of a missing default would push it over.
    std::string text = "[Ups1]\nComPort=COM1\n[Filler]\n";
    while (text.size() < kMaxConfigurationBytes - 16)
        text += "K" + std::to_string(text.size()) + "=x\n";
    text += std::string(kMaxConfigurationBytes - text.size() - 1, 'z') + "\n";
    ASSERT_EQ(text.size(), kMaxConfigurationBytes);
    WriteFileBytes(Path(), text);
    EXPECT_EQ(IniReadString(Path(), "Ups1", "UPSserverIP", ""), "");
    EXPECT_EQ(IniReadInteger(Path(), "Harvola", "UpsStateUpdateInterval", 8), 8);
    EXPECT_FALSE(IniWriteInteger(Path(), "Ups1", "UPSName", 1));
    EXPECT_EQ(Bytes(), text);
}

// The folder does not exist yet; the read's write-back of the default creates it along with the
// file.
TEST_F(TiniTest, AMissingFolderIsCreatedOnWrite) {
    std::string path = folder.Path() + "/NoSuchData/Tessbar.ini";
    EXPECT_EQ(IniReadInteger(path, "Harvola", "LineCount", 0), 0);
    EXPECT_EQ(ReadFileBytes(path), "[Harvola]\nLineCount=0\n");
}

} // namespace
} // namespace zentrova

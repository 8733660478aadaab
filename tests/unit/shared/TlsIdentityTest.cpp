// The agent's TLS identity: the self-made pair, the key file's checks and the fingerprint's form.
#include "shared/TlsIdentity.h"

#include "tests/support/TestSupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

class TlsIdentityTest : public testing::Test {
protected:
    TlsIdentityFiles SelfMade() const {
        return TlsIdentity::FilesOfLine(folder.DataPath("Tessbar.ini"), 1, folder.Path() + "/Data");
    }
    TempProgramFolder folder;
};

// Provide returns an empty string on success and a message otherwise. The SHA-256 fingerprint is
// 32 hex pairs joined by colons, 64 + 31 = 95 characters; a second call keeps it, and a removed
// certificate is remade from the unchanged key.
TEST_F(TlsIdentityTest, TheSelfMadeKeyIsMadeOnceOwnerOnlyAndACertificateIsRemadeFromIt) {
    const TlsIdentityFiles files = SelfMade();
    ASSERT_TRUE(files.selfMade);
    ASSERT_EQ(TlsIdentity::Provide(files), "");
    struct stat st {};
    ASSERT_EQ(stat(files.key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string key = ReadFileBytes(files.key);
    const std::string fingerprint = TlsIdentity::FileFingerprint(files.certificate);
    ASSERT_EQ(fingerprint.size(), 95u); // 32 pairs and 31 colons

    ASSERT_EQ(TlsIdentity::Provide(files), ""); // a second start changes nothing
    EXPECT_EQ(TlsIdentity::FileFingerprint(files.certificate), fingerprint);

    std::remove(files.certificate.c_str());
    ASSERT_EQ(TlsIdentity::Provide(files), "");
    EXPECT_EQ(ReadFileBytes(files.key), key) << "the key is never overwritten";
    EXPECT_FALSE(TlsIdentity::FileFingerprint(files.certificate).empty());
}

// A self-made key is refused once any group or other bit is set; a key named in the configuration
// may be group-readable (0640) but not world-readable (0644). Every refusal tells the reader to
// run chmod 600.
TEST_F(TlsIdentityTest, AKeyOthersMayReadRefusesWithTheReason) {
    const TlsIdentityFiles files = SelfMade();
    ASSERT_EQ(TlsIdentity::Provide(files), "");
    struct Case {
        mode_t mode;
        bool selfMade;
        bool refused;
    };
    for (const Case& c : {Case{0600, true, false}, Case{0640, true, true}, Case{0604, true, true},
                          Case{0640, false, false}, Case{0644, false, true}}) {
        chmod(files.key.c_str(), c.mode);
        const std::string problem = TlsIdentity::KeyFileProblem(files.key, c.selfMade);
        EXPECT_EQ(!problem.empty(), c.refused) << std::oct << c.mode << " " << problem;
        if (c.refused) {
            EXPECT_NE(problem.find("chmod 600"), std::string::npos) << problem;
        }
    }
    chmod(files.key.c_str(), 0644);
    EXPECT_NE(TlsIdentity::Provide(files).find("may be read by others"), std::string::npos);
}

// The openssl output has the form "name=value"; the value after '=' with its line end stripped
// must equal FileFingerprint exactly.
TEST_F(TlsIdentityTest, TheFingerprintIsTheOneOpensslPrints) {
    const TlsIdentityFiles files = SelfMade();
    ASSERT_EQ(TlsIdentity::Provide(files), "");
    const std::string command = "openssl x509 -noout -fingerprint -sha256 -in '" + files.certificate + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    char line[256] = {};
    ASSERT_TRUE(fgets(line, sizeof line, pipe.get()));
    std::string printed(line);
    printed = printed.substr(printed.find('=') + 1);
    printed.erase(printed.find_last_not_of("\r\n") + 1);
    EXPECT_EQ(TlsIdentity::FileFingerprint(files.certificate), printed);
    // SameFingerprint ignores the leading blanks, yet two empty fingerprints never count as the
    // same.
    EXPECT_TRUE(TlsIdentity::SameFingerprint(printed, "  " + printed.substr(0, 10) + printed.substr(10)));
    EXPECT_FALSE(TlsIdentity::SameFingerprint("", ""));
}

TEST_F(TlsIdentityTest, ALineTakesItsOwnPairThenTheHostsThenTheSelfMadeOne) {
    folder.WriteData("Tessbar.ini", "[Harvola]\nTlsCertificate=/h.crt\nTlsKey=/h.key\n[Ups1]\nTlsCertificate=/1.crt\n"
                                    "TlsKey=/1.key\n[Ups2]\nTlsCertificate=/only-half.crt\n");
    const std::string ini = folder.DataPath("Tessbar.ini");
    EXPECT_EQ(TlsIdentity::FilesOfLine(ini, 1, "/d").key, "/1.key");
    EXPECT_EQ(TlsIdentity::FilesOfLine(ini, 2, "/d").key, "/h.key");
    folder.WriteData("Tessbar.ini", "[Ups1]\nTlsKey=/1.key\n");
    EXPECT_EQ(TlsIdentity::FilesOfLine(ini, 1, "/d").key, "/d/AgentTls.key");
}

} // namespace
} // namespace zentrova::test

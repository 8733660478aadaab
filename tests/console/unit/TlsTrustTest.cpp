// What the console keeps and asks about agents reached over TLS: the row's keys in Kivra.ini, and
// when an untrusted certificate is asked or warned about.
#include "console/core/AgentTlsRules.h"
#include "console/core/KivraListFile.h"
#include "console/core/TlsTrustQuestions.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

const std::string kSeen =
    "11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00";
const std::string kPinned =
    "00:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00";

TEST(TlsTrustTest, TheRowsTlsKeysSurviveTheListFileAndARowWithoutTlsWritesNone) {
    test::TempProgramFolder folder;
    const std::string path = folder.DataPath("Kivra.ini");
    UpsListTable table;
    table.AddUps("plain", "127.0.0.1", 7050, "");
    table.AddUps("tls", "127.0.0.1", 7051, "");
    table.Rows()[1].Tls = 1;
    table.Rows()[1].TlsFingerprint = kSeen;
    ASSERT_TRUE(KivraListFile(path).SaveUpsList(table));
    const std::string bytes = test::ReadFileBytes(path);
    const size_t second = bytes.find("[Ups2]");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(bytes.substr(0, second).find("Tls"), std::string::npos) << "the plain row carries no TLS key";
    UpsListTable back;
    ASSERT_EQ(KivraListFile(path).ReadListUPS(back), ListFileStatus::Loaded);
    EXPECT_EQ(back.Rows()[0].Tls, 0);
    EXPECT_EQ(back.Rows()[1].Tls, 1);
    EXPECT_EQ(back.Rows()[1].TlsFingerprint, kSeen);

    // Rows swapped: the section the TLS row left is overwritten, not left with a stale pin.
    std::swap(back.Rows()[0], back.Rows()[1]);
    ASSERT_TRUE(KivraListFile(path).SaveUpsList(back));
    UpsListTable swapped;
    ASSERT_EQ(KivraListFile(path).ReadListUPS(swapped), ListFileStatus::Loaded);
    EXPECT_EQ(swapped.Rows()[1].Tls, 0);
    EXPECT_EQ(swapped.Rows()[1].TlsFingerprint, "");

    AgentTlsRules rules;
    rules.Update(swapped);
    EXPECT_TRUE(rules.RuleFor("127.0.0.1", 7051).on);
    EXPECT_EQ(rules.RuleFor("127.0.0.1", 7051).pin, kSeen);
    EXPECT_FALSE(rules.RuleFor("127.0.0.1", 7050).on);
}

TEST(TlsTrustTest, AnUnknownCertificateIsAskedOnceAChangedOneWarnsWithBothFingerprints) {
    UpsRow row;
    row.Key_ID = 4;
    row.UPSserverIP = "10.0.0.5";
    row.UDPport = 7050;
    TlsTrustQuestions trust;
    const TlsPeerCheck unknown{TlsPeerCheck::Kind::Unknown, kSeen, ""};

    auto q = trust.OnRefused(row, unknown);
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->changed);
    EXPECT_NE(q->text.find(kSeen), std::string::npos);
    EXPECT_FALSE(trust.OnRefused(row, unknown)) << "one question per row at a time";
    trust.Answered(row, *q, false);
    EXPECT_EQ(row.TlsDeclined, kSeen);
    EXPECT_FALSE(trust.OnRefused(row, unknown)) << "a declined fingerprint is not asked again";

    const TlsPeerCheck changed{TlsPeerCheck::Kind::Changed, kSeen, kPinned};
    row.TlsFingerprint = kPinned;
    q = trust.OnRefused(row, changed);
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->changed);
    EXPECT_NE(q->text.find(kSeen), std::string::npos);
    EXPECT_NE(q->text.find(kPinned), std::string::npos);
    trust.Answered(row, *q, false);
    EXPECT_EQ(row.TlsFingerprint, kPinned) << "declining keeps the old pin";
    EXPECT_FALSE(trust.OnRefused(row, changed)) << "a declined warning is not repeated";

    TlsTrustQuestions nextSession;
    q = nextSession.OnRefused(row, changed);
    ASSERT_TRUE(q);
    nextSession.Answered(row, *q, true);
    EXPECT_EQ(row.TlsFingerprint, kSeen);
    EXPECT_EQ(row.TlsDeclined, "");
    EXPECT_FALSE(nextSession.OnRefused(row, TlsPeerCheck{TlsPeerCheck::Kind::Trusted, kSeen, kSeen}));
}

} // namespace
} // namespace zentrova::console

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

// Whether a refused certificate brings up a question, by what the row and this session already
// hold: a fingerprint declined is not asked again, nor a changed one warned about once, unless the
// user chooses the row; a question on screen is never doubled.
TEST(TlsTrustTest, WhenARefusedCertificateIsAskedAbout) {
    using Kind = TlsPeerCheck::Kind;
    enum class Before { Nothing, Declined, QuestionOpen };
    const struct {
        const char* name;
        Kind kind;
        std::string declined; // the row's TlsDeclined
        Before before;        // what happened earlier in this session
        bool chosen;          // the user chose the row in the list
        bool asked;
    } cases[] = {
        {"unknown, first contact", Kind::Unknown, "", Before::Nothing, false, true},
        {"unknown, declined before", Kind::Unknown, kSeen, Before::Nothing, false, false},
        {"unknown, another one declined before", Kind::Unknown, kPinned, Before::Nothing, false, true},
        {"unknown, declined before, row chosen", Kind::Unknown, kSeen, Before::Nothing, true, true},
        {"changed, first time", Kind::Changed, "", Before::Nothing, false, true},
        {"changed, warned and declined", Kind::Changed, "", Before::Declined, false, false},
        {"changed, warned and declined, row chosen", Kind::Changed, "", Before::Declined, true, true},
        {"changed, warning on screen", Kind::Changed, "", Before::QuestionOpen, false, false},
        {"changed, warning on screen, row chosen", Kind::Changed, "", Before::QuestionOpen, true, false},
        {"trusted", Kind::Trusted, "", Before::Nothing, false, false},
        {"trusted, row chosen", Kind::Trusted, "", Before::Nothing, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpsRow row;
        row.Key_ID = 4;
        row.UPSserverIP = "10.0.0.5";
        row.UDPport = 7050;
        row.TlsFingerprint = c.kind == Kind::Unknown ? "" : kPinned;
        row.TlsDeclined = c.declined;
        const TlsPeerCheck check{c.kind, kSeen, row.TlsFingerprint};
        TlsTrustQuestions trust;
        if (c.before != Before::Nothing) {
            auto earlier = trust.OnRefused(row, check);
            ASSERT_TRUE(earlier);
            if (c.before == Before::Declined)
                trust.Answered(row, *earlier, false);
        }
        auto q = c.chosen ? trust.OnChosen(row, check) : trust.OnRefused(row, check);
        ASSERT_EQ(q.has_value(), c.asked);
        if (!q)
            continue;
        EXPECT_EQ(q->changed, c.kind == Kind::Changed);
        EXPECT_NE(q->text.find(kSeen), std::string::npos) << "the fingerprint shown";
        EXPECT_EQ(q->text.find(kPinned) != std::string::npos, c.kind == Kind::Changed) << "the pinned one too";
        EXPECT_NE(q->text.find("в списке"), std::string::npos) << "how to come back to it";
    }
}

// What an answer writes into the row, which the list file keeps.
TEST(TlsTrustTest, TheAnswerIsKeptWithTheRow) {
    using Kind = TlsPeerCheck::Kind;
    const struct {
        Kind kind;
        bool yes;
        std::string pin, declined; // the row's afterwards
    } cases[] = {
        {Kind::Unknown, true, kSeen, ""},
        {Kind::Unknown, false, "", kSeen},
        {Kind::Changed, true, kSeen, ""},
        {Kind::Changed, false, kPinned, ""}, // declining keeps the old pin: nothing is sent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind == Kind::Changed ? "changed" : "unknown") + (c.yes ? ", yes" : ", no"));
        UpsRow row;
        row.Key_ID = 2;
        row.TlsFingerprint = c.kind == Kind::Changed ? kPinned : "";
        TlsTrustQuestions trust;
        auto q = trust.OnRefused(row, TlsPeerCheck{c.kind, kSeen, row.TlsFingerprint});
        ASSERT_TRUE(q);
        trust.Answered(row, *q, c.yes);
        EXPECT_EQ(row.TlsFingerprint, c.pin);
        EXPECT_EQ(row.TlsDeclined, c.declined);
    }
}

} // namespace
} // namespace zentrova::console

// The settings and mail editors' logic over the shared field tables: a record survives the trip
// through the editor's values, texts that a field cannot hold are refused by name, the enabling
// rules, and what the agent kept compared with what was sent.
#include "console/core/SettingsForm.h"
#include "shared/UpsMessageFields.h"

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

TEST(SettingsForm, RecordsSurviveTheEditorsValues) {
    TUpsSetting s{};
    s.CheckBoxRunPrgImmediateFaul = true;
    // A Cyrillic path checks that non-ASCII text the field can hold comes back unchanged after the
    // round trip.
    s.EditRunPrgImmediateFaul.Store("/opt/скрипт.sh");
    s.EditRunBeforeShutDown.Store("/usr/bin/true");
    s.SpinEditMinLoadEventFaul = 30;
    s.MaxWrkTimeAtBatEdit = 9999;
    s.SpinEditWaitRunProgramFaul = 1000;
    s.ComboBoxMethodShutDownCompPlanner = 1;
    s.SpinEditPauseBeforeUPSTurnOff = 600;
    s.SpinEditOverHeatWait = 20;
    s.SpinEditWaitRunPrgPlanner = 5;
    FieldRefusal refusal;
    // The record is rebuilt over an empty TUpsSetting from the editor's values alone, so any field
    // that SettingValues leaves out or SettingRecord reads back wrongly shows up as a named
    // difference.
    auto back = SettingRecord(TUpsSetting{}, SettingValues(s), refusal);
    ASSERT_TRUE(back);
    EXPECT_EQ(FirstSettingDifference(s, *back), "");

    TUpsMessage m{};
    m.MessageToEdit.Store("ops@example.org");
    m.EmailPasswordEdit.Store("секрет");
    m.IpPortSMTPMail = 587;
    m.UseInternalMailServiceCheckBox = true;
    auto mail = MessageRecord(TUpsMessage{}, MessageValues(m), refusal);
    ASSERT_TRUE(mail);
    EXPECT_EQ(FirstMessageDifference(m, *mail), "");

    // A stored password comes back as the marker; any other change of it is a difference.
    TUpsMessage kept = *mail;
    // Storing the marker in place of the sent password still counts as no difference.
    kept.EmailPasswordEdit.Store(kStoredPasswordMarker);
    EXPECT_EQ(FirstMessageDifference(m, kept), "");
    // An empty password is a real change and is reported by the field's name.
    kept.EmailPasswordEdit.Store("");
    EXPECT_EQ(FirstMessageDifference(m, kept), "EmailPasswordEdit");
}

TEST(SettingsForm, NumbersAreClampedToTheEditorsRanges) {
    FieldRefusal refusal;
    // 5 is below the range and comes back as 10; 900 is above it and comes back as 100, so
    // out-of-range numbers are clamped, not refused.
    auto r = SettingRecord(TUpsSetting{}, {{"SpinEditMinLoadEventFaul", "5"}, {"SpinEditOverHeatVal", "900"}}, refusal);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->SpinEditMinLoadEventFaul, 10);
    EXPECT_EQ(r->SpinEditOverHeatVal, 100);
}

TEST(SettingsForm, TextsAFieldCannotHoldAreRefusedByName) {
    struct Case {
        const char* key;
        std::string text;
        TextProblem problem;
    };
    std::string cyrillic;
    for (int i = 0; i < 50; ++i)
        cyrillic += "ж";
    // For EditRunBeforeShutDown, 100 characters are accepted and 101 are too long. The last case
    // is fifty Cyrillic letters plus fifty ASCII letters: 100 characters but 150 bytes in UTF-8,
    // and it is accepted.
    for (const Case& c : {Case{"EditRunBeforeShutDown", std::string(101, 'a'), TextProblem::TooLong},
                          Case{"EditRunBeforeShutDown", std::string(100, 'a'), TextProblem::None},
                          Case{"EditRunPrgRestoreFaul", "/opt/日本.sh", TextProblem::NotCp1251},
                          Case{"EditRunPrgRestoreFaul", cyrillic + std::string(50, 'z'), TextProblem::None}}) {
        // A fresh refusal for each case keeps an earlier case's problem from carrying over.
        FieldRefusal refusal;
        auto r = SettingRecord(TUpsSetting{}, {{c.key, c.text}}, refusal);
        // A record is returned exactly when no problem is reported.
        EXPECT_EQ(r.has_value(), c.problem == TextProblem::None) << c.key;
        EXPECT_EQ(refusal.Problem, c.problem) << c.key;
        if (c.problem != TextProblem::None)
            EXPECT_EQ(refusal.Key, c.key);
    }
    FieldRefusal refusal;
    // A 46-character memo text is refused, and the refusal names that key.
    EXPECT_FALSE(MessageRecord(TUpsMessage{}, {{"AddMessageTextMemo", std::string(46, 'x')}}, refusal));
    EXPECT_EQ(refusal.Key, "AddMessageTextMemo");
    // The euro sign exists in Windows-1251 but the check mark does not, so the whole text is
    // refused as NotCp1251.
    EXPECT_FALSE(MessageRecord(TUpsMessage{}, {{"EmailPasswordEdit", "pass€✓"}}, refusal));
    EXPECT_EQ(refusal.Problem, TextProblem::NotCp1251);
}

TEST(SettingsForm, EnablingRules) {
    // Only CheckBoxSutDownUPSFaul is set, so controls tied to other switches stay disabled.
    auto on = EnabledControls(SettingEnablingRules(), {{"CheckBoxSutDownUPSFaul", "1"}});
    EXPECT_TRUE(on["SpinEditPauseBeforeUPSTurnOff"]);
    EXPECT_TRUE(on["ButtonPauseBeforeUPSTurnOff"]);
    EXPECT_FALSE(on["EditRunPrgImmediateFaul"]);
    EXPECT_FALSE(on["ButtonPauseBeforeUPSTurnOff1"]);

    struct Case {
        const char* service;
        const char* autorez;
        bool smtp, user;
    };
    // With UseInternalMailService at "1", the SMTP and password editors are off whatever
    // AutorezCheckBox holds. With "0", both are on for either autorez value.
    for (const Case& c : {Case{"1", "1", false, false}, Case{"0", "0", true, true}, Case{"0", "1", true, true}}) {
        auto m = EnabledControls(MessageEnablingRules(),
                                 {{"UseInternalMailService", c.service}, {"AutorezCheckBox", c.autorez}});
        EXPECT_EQ(m["SMTPServerEdit"], c.smtp);
        EXPECT_EQ(m["EmailPasswordEdit"], c.user) << c.service << c.autorez;
    }
}

TEST(SettingsForm, WhatTheAgentKeptIsComparedFieldByField) {
    TUpsSetting sent{};
    sent.SpinEditOverHeatVal = 70;
    TUpsSetting kept = sent;
    // This differs from sent, yet the comparison below still finds no difference, because only the
    // editor's fields are compared.
    kept.UpsSettingReady = true; // not a field of the editor
    EXPECT_EQ(FirstSettingDifference(sent, kept), "");
    kept.SpinEditOverHeatVal = 50;
    EXPECT_EQ(FirstSettingDifference(sent, kept), "SpinEditOverHeatVal");
}

} // namespace
} // namespace zentrova::console

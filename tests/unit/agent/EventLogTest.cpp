/*
 * Exercises the agent's event log, which keeps numbered rows as keys of a ServiceLog section in an
 * INI file stored in CP1251 and answers single rows to network requests through GetLogLine. Each
 * test builds a log on a file in a temporary program folder, with a clock that always returns
 * kWhen, so every row carries the same timestamp. The log also reads a readiness flag owned by the
 * fixture to decide whether repeated subjects are suppressed. Results are checked twice: by
 * reading the raw file converted to UTF-8, and by parsing it with Tini.
 */
#include "agent/store/EventLog.h"
#include "shared/Cp1251.h"
#include "shared/ExchangePayloads.h"
#include "shared/Tini.h"

#include "tests/support/TestSupport.h"

#include <climits>
#include <thread>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using test::ReadFileBytes;
using test::TempProgramFolder;
using test::WriteFileBytes;

// 05.03.2021 14:07:09
constexpr TDateTime kWhen = 44260.0 + (14 * 3600 + 7 * 60 + 9) / 86400.0;

class EventLogTest : public testing::Test {
protected:
    // Every log made by one test uses this same file, so a second EventLog sees what an earlier
    // one wrote.
    std::string Path() const { return folder.DataPath("UpsCOM1_7050.log"); }
    std::unique_ptr<EventLog> MakeLog() {
        // upsReady is not copyable, so the log observes the fixture's flag itself, and a test can
        // flip it after construction and see the change take effect.
        return std::make_unique<EventLog>(Path(), upsReady, [] { return kWhen; });
    }
    // Converts the stored CP1251 bytes to UTF-8 so expectations can be ordinary UTF-8 literals,
    // Cyrillic ones included.
    std::string File() const { return Cp1251ToUtf8(ReadFileBytes(Path())); }
    std::string Row(int n) const { return Tini(Path()).ReadString("ServiceLog", "Row" + std::to_string(n), "<none>"); }
    int Count() const { return Tini(Path()).ReadInteger("ServiceLog", "LogRowCount", -1); }

    TUpsLogLine Ask(EventLog& log, int32_t rowNo) {
        TUpsLogLine line{};
        line.RowNo = rowNo;
        // The whole struct size is passed because GetLogLine fills the record in place only when
        // the size matches; the RowNo set above is the request.
        log.GetLogLine(reinterpret_cast<uint8_t*>(&line), sizeof line);
        return line;
    }

    TempProgramFolder folder;
    std::atomic<bool> upsReady{true};
};

TEST_F(EventLogTest, RowsAreIniKeysWithImportanceDateSubjectAndDescription) {
    auto log = MakeLog();
    log->LogMessage("Сбой питания. Отключение напряжения сети.", "Отключение напряжения сети.", 2);
    log->LogMessage("ИБП не готов.", "", 1);
    // Rows are written as Row1, Row2, then LogRowCount last. Each value is the importance, a
    // semicolon, the timestamp and the subject, followed by a colon and the description only when
    // the description is not empty.
    EXPECT_EQ(File(),
              "[ServiceLog]\n"
              "Row1=2;05.03.2021 14:07:09 Сбой питания. Отключение напряжения сети.: Отключение напряжения сети.\n"
              "Row2=1;05.03.2021 14:07:09 ИБП не готов.\n"
              "LogRowCount=2\n");
}

TEST_F(EventLogTest, RowNumbersGoOnAfterARestart) {
    // Each temporary log is destroyed at the end of its statement, so the third log must recover
    // the count from the file: it writes Row3 and still answers row 2 written by an earlier
    // instance.
    MakeLog()->LogMessage("one", "", 1);
    MakeLog()->LogMessage("two", "", 1);
    auto log = MakeLog();
    log->LogMessage("three", "", 3);
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(Row(3), "3;05.03.2021 14:07:09 three");
    EXPECT_EQ(Ask(*log, 2).RowText.Load(), "05.03.2021 14:07:09 two");
}

// While the UPS is not ready, a repeated subject is dropped, and so is a subject contained in one
// logged earlier; the short subject is part of the first, so the count stays 1. ResetSendedMessage
// forgets the sent subjects, so the repeat is logged (count 2). Once the UPS is ready, repeats are
// logged again (count 3).
TEST_F(EventLogTest, WhileTheUpsIsNotReadyEachSubjectIsLoggedOnce) {
    upsReady = false;
    auto log = MakeLog();
    log->LogMessage("Потеряна связь с ИБП", "", 3);
    log->LogMessage("Потеряна связь с ИБП", "", 3);
    log->LogMessage("связь", "", 1); // part of an earlier subject
    EXPECT_EQ(Count(), 1);
    log->ResetSendedMessage();
    log->LogMessage("Потеряна связь с ИБП", "", 3);
    EXPECT_EQ(Count(), 2);
    upsReady = true;
    log->LogMessage("Потеряна связь с ИБП", "", 3);
    EXPECT_EQ(Count(), 3);
}

TEST_F(EventLogTest, GetLogLineAnswersOneRow) {
    auto log = MakeLog();
    log->LogMessage("Тест; после точки с запятой", "описание", 2);
    // The stored value is "2;<timestamp> Тест; после…", split at semicolons, so the importance
    // comes from the first field.
    TUpsLogLine line = Ask(*log, 1);
    EXPECT_EQ(line.LogRowCount, 1);
    EXPECT_EQ(line.RowNo, 1);
    EXPECT_EQ(line.RowText.Load(), "05.03.2021 14:07:09 Тест"); // a ';' in the message ends the text
    EXPECT_EQ(line.Importance, 2);
}

TEST_F(EventLogTest, ARowOutsideTheLogAnswersEmptyAndWritesNothing) {
    auto log = MakeLog();
    log->LogMessage("first", "", 1);
    const std::string before = File();
    // Row numbers arrive from the network, so zero, numbers past the count, huge values and
    // negatives down to INT32_MIN are all tried. Each gets empty text, importance 0 and the real
    // count of 1.
    for (int32_t rowNo : {0, 2, 5000, 948273446, -3, INT32_MIN}) {
        TUpsLogLine line = Ask(*log, rowNo);
        EXPECT_EQ(line.RowText.Load(), "") << rowNo;
        EXPECT_EQ(line.Importance, 0) << rowNo;
        EXPECT_EQ(line.LogRowCount, 1);
    }
    EXPECT_EQ(File(), before); // a number from the network never grows the file
    // The next messages take rows 2 and 3 as usual.
    log->LogMessage("second", "", 3);
    EXPECT_EQ(Count(), 2);
    // Numbering continues at 2 because the out-of-range queries did not move the count.
    EXPECT_EQ(Row(2), "3;05.03.2021 14:07:09 second");
    log->LogMessage("third", "", 1);
    EXPECT_EQ(Ask(*log, 3).RowText.Load(), "05.03.2021 14:07:09 third");
}

TEST_F(EventLogTest, AMissingRowWithinTheCountAnswersEmptyAndIsWrittenBack) {
    // LogRowCount says 3 but Row2 is absent.
    WriteFileBytes(Path(), "[ServiceLog]\nLogRowCount=3\nRow1=1;a\nRow3=1;c\n");
    auto log = MakeLog();
    TUpsLogLine line = Ask(*log, 2);
    EXPECT_EQ(line.RowText.Load(), "");
    EXPECT_EQ(line.Importance, 0);
    EXPECT_EQ(line.LogRowCount, 3);
    EXPECT_EQ(Row(2), "0;"); // "0; " with the blank trimmed by the reader
    std::string file = File();
    // find and rfind agree only if the key occurs once, so the repair replaced Row2 and
    // LogRowCount rather than appending duplicates.
    EXPECT_EQ(file.find("Row2="), file.rfind("Row2="));
    EXPECT_EQ(file.find("LogRowCount="), file.rfind("LogRowCount="));
}

TEST_F(EventLogTest, AWrongPayloadSizeLeavesThePacketUnchanged) {
    auto log = MakeLog();
    log->LogMessage("first", "", 1);
    uint8_t data[300];
    std::fill(std::begin(data), std::end(data), 0xAB);
    // A size GetLogLine refuses leaves every byte at the 0xAB fill, including the bytes past that
    // size.
    log->GetLogLine(data, 259);
    EXPECT_TRUE(std::all_of(std::begin(data), std::end(data), [](uint8_t b) { return b == 0xAB; }));
}

TEST_F(EventLogTest, ClearLogLeavesOneRow) {
    auto log = MakeLog();
    for (int i = 0; i < 5; ++i)
        log->LogMessage("row", "", 1);
    log->ClearLog();
    // Five rows collapse to a single importance-1 notice row, and the count drops back to 1.
    EXPECT_EQ(File(), "[ServiceLog]\nRow1=1;05.03.2021 14:07:09 Журнал событий очищен. \nLogRowCount=1\n");
    TUpsLogLine line = Ask(*log, 1);
    EXPECT_EQ(line.LogRowCount, 1);
    EXPECT_EQ(line.Importance, 1);
}

// Every message text is distinct, so if two writers claimed the same row number, one row would
// overwrite the other and fewer than 400 distinct rows would be found.
TEST_F(EventLogTest, ConcurrentMessagesNeverShareARow) {
    auto log = MakeLog();
    constexpr int kThreads = 4, kEach = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                log->LogMessage("t" + std::to_string(t) + "-" + std::to_string(i), "", 1);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(Count(), kThreads * kEach);
    std::set<std::string> seen;
    for (int n = 1; n <= kThreads * kEach; ++n)
        seen.insert(Row(n));
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
}

// Row 2 is found under a lower-case key. New rows continue at 3 and 4, and the unrelated Note key
// and [Other] section survive the rewrites.
TEST_F(EventLogTest, FilesOfAnotherLayoutAreReadAndRepaired) {
    // LogRowCount first, CRLF, an unrelated key, and a section after the log.
    WriteFileBytes(Path(), "[ServiceLog]\r\nLogRowCount=2\r\nRow1=1;a\r\nrow2=2;b\r\nNote=x\r\n\r\n[Other]\r\nK=v\r\n");
    auto log = MakeLog();
    EXPECT_EQ(Ask(*log, 2).RowText.Load(), "b");
    log->LogMessage("c", "", 3);
    log->LogMessage("d", "", 1);
    EXPECT_EQ(Count(), 4);
    EXPECT_EQ(Row(1), "1;a");
    EXPECT_EQ(Row(3), "3;05.03.2021 14:07:09 c");
    EXPECT_EQ(Row(4), "1;05.03.2021 14:07:09 d");
    EXPECT_EQ(Tini(Path()).ReadString("ServiceLog", "Note", ""), "x");
    EXPECT_EQ(Tini(Path()).ReadString("Other", "K", ""), "v");
}

// The file is changed behind the log's back. The log rereads it, so it answers the edited text and
// numbers the next message 8, not 2.
TEST_F(EventLogTest, AnotherWriterOfTheFileIsNoticed) {
    auto log = MakeLog();
    log->LogMessage("one", "", 1);
    Tini(Path()).WriteString("ServiceLog", "Row1", "2;edited");
    Tini(Path()).WriteString("ServiceLog", "LogRowCount", "7");
    EXPECT_EQ(Ask(*log, 1).RowText.Load(), "edited");
    log->LogMessage("eight", "", 1);
    EXPECT_EQ(Row(8), "1;05.03.2021 14:07:09 eight");
    EXPECT_EQ(Count(), 8);
}

// The hook gets the subject, description and importance of each message actually written; the
// suppressed repeat never reaches it.
TEST_F(EventLogTest, TheNotificationGateReceivesEveryLoggedMessage) {
    auto log = MakeLog();
    std::vector<std::string> got;
    log->SetNotifyHook([&](const std::string& s, const std::string& d, int i) {
        got.push_back(s + "|" + d + "|" + std::to_string(i));
    });
    log->LogMessage("subject", "descr", 3);
    upsReady = false;
    log->LogMessage("down", "", 2);
    log->LogMessage("down", "", 2); // suppressed: not handed on either
    EXPECT_EQ(got, (std::vector<std::string>{"subject|descr|3", "down||2"}));
}

} // namespace
} // namespace zentrova

// Kivra.ini: loading, saving, seeding from Tessbar.ini, and files that are damaged or too large.
#include "console/core/KivraListFile.h"
#include "console/core/PollPass.h"
#include "console/core/UpsSlots.h"

#include "shared/AcPassHash.h"
#include "shared/Cp1251.h"

#include "tests/support/TestSupport.h"

#include <malloc.h>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

using namespace std::string_literals;
using test::ReadFileBytes;
using test::TempProgramFolder;
using test::WriteFileBytes;

// Bytes the allocator has handed out and not got back (0 where a sanitizer replaces it).
size_t HeapInUse() {
    // Only the difference between two readings is used, so whatever gtest and earlier tests
    // already hold on the heap cancels out. Under a sanitizer both readings are 0, so the measured
    // growth is 0.
    return mallinfo2().uordblks;
}

// Each test gets a fresh temporary program folder. Path names Kivra.ini in its data area, but
// nothing creates that file, so a test that writes nothing finds no file at all.
class ListFileTest : public testing::Test {
protected:
    std::string Path() const { return folder.DataPath("Kivra.ini"); }
    TempProgramFolder folder;
};

// One load case. The name becomes the test name suffix, file is written byte for byte, and rows
// lists the expected rows in table order.
struct LoadCase {
    const char* name;
    std::string file;
    // key, parent, group, ip, port, name
    std::vector<std::tuple<int, int, int, std::string, int, std::string>> rows;
};

class ListLoadTest : public ListFileTest, public testing::WithParamInterface<LoadCase> {};

// Writes the case's bytes, reads them back and compares every field of every row in order; the
// index printed after each check tells which row failed. Every case, even one with no list,
// expects Loaded.
TEST_P(ListLoadTest, RowsReadAsStored) {
    WriteFileBytes(Path(), GetParam().file);
    UpsListTable t;
    EXPECT_EQ(KivraListFile(Path()).ReadListUPS(t), ListFileStatus::Loaded);
    ASSERT_EQ(t.Rows().size(), GetParam().rows.size());
    for (size_t i = 0; i < t.Rows().size(); ++i) {
        auto [key, parent, group, ip, port, name] = GetParam().rows[i];
        const UpsRow& r = t.Rows()[i];
        EXPECT_EQ(r.Key_ID, key) << i;
        EXPECT_EQ(r.Parent_ID, parent) << i;
        EXPECT_EQ(r.isGroup, group) << i;
        EXPECT_EQ(r.UPSserverIP, ip) << i;
        EXPECT_EQ(r.UDPport, port) << i;
        EXPECT_EQ(r.UPSName, name) << i;
    }
}

// In MissingKeys the keyless [Ups2] gets key 2 and parent 2. In DuplicateKeys the second key 4
// becomes 4 + 1 = 5, while Ups3 keeps Parent_ID 4 and so hangs under the first row. In
// NumbersThatAreNot, abc, the empty value and the too large port fall back to key 1, parent 1 and
// port 0. Names are CP1251 in the file and UTF-8 in the expected rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListLoadTest,
    testing::Values(
        LoadCase{
            "Plain",
            "[UpsList]\nLineCount=2\n[Ups1]\nKey_ID=5\nParent_ID=0\nisGroup=1\nUPSName=" + Utf8ToCp1251("Серверная") +
                "\n[Ups2]\nKey_ID=6\nParent_ID=5\nisGroup=0\nUPSserverIP=10.0.0.7\nUDPport=7050\nUPSName=A\n",
            {{5, 0, 1, "", 0, "Серверная"}, {6, 5, 0, "10.0.0.7", 7050, "A"}}},
        // A section without keys names itself: key and parent are its line number.
        LoadCase{"MissingKeys",
                 "[UpsList]\nLineCount=2\n[Ups1]\nKey_ID=1\nParent_ID=0\n[Ups2]\n",
                 {{1, 0, 0, "", 0, ""}, {2, 2, 0, "", 0, ""}}},
        // Only the rows the file holds: a missing section gives no row, the others keep their
        // line number as their default key.
        LoadCase{"MissingSections",
                 "[UpsList]\nLineCount=5\n[Ups2]\nUPSName=b\n[Ups4]\nParent_ID=0\nUPSName=d\n[Ups9]\nUPSName=x\n",
                 {{2, 2, 0, "", 0, "b"}, {4, 0, 0, "", 0, "d"}}},
        // The second of two equal keys becomes the largest + 1; its children keep the old key.
        LoadCase{"DuplicateKeys",
                 "[UpsList]\nLineCount=3\n[Ups1]\nKey_ID=4\nParent_ID=0\n[Ups2]\nKey_ID=4\nParent_ID=0\n"
                 "[Ups3]\nKey_ID=2\nParent_ID=4\n",
                 {{4, 0, 0, "", 0, ""}, {5, 0, 0, "", 0, ""}, {2, 4, 0, "", 0, ""}}},
        LoadCase{"NoList", "[Main]\nReceiveTimeout=500\n", {}},
        LoadCase{"NegativeCount", "[UpsList]\nLineCount=-5\n", {}},
        LoadCase{"NumbersThatAreNot",
                 "[UpsList]\nLineCount=1\n[Ups1]\nKey_ID=abc\nParent_ID=\nUDPport=99999999999\n",
                 {{1, 1, 0, "", 0, ""}}},
        // Stray bytes on lines of their own are skipped; a NUL byte makes the file binary (refused).
        LoadCase{"JunkLinesAround",
                 "\x01\x02\xff\xfe garbage\n[UpsList]\nLineCount=1\n\x01\x02\n[Ups1]\nKey_ID=3\nParent_ID=0\n"s,
                 {{3, 0, 0, "", 0, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file is not an error: the status is Loaded, unlike the Refused given for a damaged or
// oversized file.
TEST_F(ListFileTest, MissingFileIsAnEmptyList) {
    UpsListTable t;
    EXPECT_EQ(KivraListFile(Path()).ReadListUPS(t), ListFileStatus::Loaded);
    EXPECT_TRUE(t.Empty());
}

// One number in a 33-byte file once gave 65 536 empty rows, their slots and the poller's targets:
// some 400 MB of the console. What the list, the slots and the poller hold is bounded by the
// rows the file holds.
TEST_F(ListFileTest, AHugeLineCountCostsOnlyTheRowsTheFileHolds) {
    struct Case {
        const char* name;
        std::string file;
        size_t rows;
    };
    // The first case uses CRLF line ends. The second holds its only row in section Ups65536, so
    // one row is read while the count asks for about two billion.
    const Case cases[] = {
        {"one number", "[UpsList]\r\nLineCount=2147483647\r\n", 0},
        {"one number and one row", "[UpsList]\nLineCount=2147483647\n[Ups65536]\nUPSserverIP=10.0.0.1\nUDPport=7050\n",
         1},
    };
    for (const Case& c : cases) {
        WriteFileBytes(Path(), c.file);
        // Measured before the table, the slots and the poller exist, so the growth covers all
        // three.
        const size_t heapBefore = HeapInUse();
        UpsListTable t;
        KivraListFile(Path()).ReadListUPS(t);
        UpsSlots slots;
        PollPass pass;
        // Slots are rebuilt from the table and their endpoints become the poller's targets, so
        // each stage is sized by the one before it.
        pass.SetEndpoints(slots.Rebuild(t));
        const size_t heapAfter = HeapInUse();
        // Clamped at zero: memory freed elsewhere can make the later reading smaller, and unsigned
        // subtraction would wrap.
        const size_t grown = heapAfter > heapBefore ? heapAfter - heapBefore : 0;
        EXPECT_EQ(t.Rows().size(), c.rows) << c.name;
        // A capacity of at most 1 shows that no storage was reserved from LineCount.
        EXPECT_LE(t.Rows().capacity(), 1u) << c.name;
        EXPECT_EQ(slots.UPSsCount(), static_cast<int>(c.rows)) << c.name;
        EXPECT_EQ(pass.Count(), c.rows) << c.name;
        // A row, its slot and its target take a few kilobytes; 65 536 of them took hundreds of MB.
        EXPECT_LT(grown, 256u * 1024) << c.name;
    }
}

TEST_F(ListFileTest, ATooLargeFileIsRefusedAndNeverWrittenOver) {
    // The body is a valid one-row list followed by kMaxFileSize semicolons, so only the size can
    // cause the refusal.
    std::string big = "[UpsList]\nLineCount=1\n[Ups1]\nUPSName=keep\n" + std::string(KivraListFile::kMaxFileSize, ';');
    WriteFileBytes(Path(), big);
    KivraListFile file(Path());
    UpsListTable t;
    EXPECT_EQ(file.ReadListUPS(t), ListFileStatus::Refused);
    EXPECT_TRUE(t.Empty());
    t.AddUps("x", "1.2.3.4", 1, "");
    // After a refusal the same object declines to save, and the size check shows that not one byte
    // of the oversized file was replaced.
    EXPECT_FALSE(file.SaveUpsList(t));
    EXPECT_EQ(ReadFileBytes(Path()).size(), big.size());
}

TEST_F(ListFileTest, ABinaryOrUtf16FileIsRefusedWithAReasonAndNeverWritten) {
    // The cases are two byte-order marks and one NUL inside a value. The s suffix keeps the
    // embedded NUL bytes, where a plain literal would stop at the first one. Each label must
    // appear in the reason the read reports.
    const std::pair<const char*, std::string> cases[] = {
        {"UTF-16", "\xFF\xFE" + "[\0U\0p\0s\0L\0i\0s\0t\0]\0"s},
        {"UTF-16", "\xFE\xFF" + "\0[\0U\0p\0s\0L\0i\0s\0t\0]"s},
        {"нулевые байты", "[UpsList]\nLineCount=1\n[Ups1]\nUPSName=a\0b\n"s},
    };
    for (const auto& [said, bytes] : cases) {
        WriteFileBytes(Path(), bytes);
        KivraListFile file(Path());
        // Main keys still come back with their defaults from a refused file. The byte comparison
        // at the end shows that reading them wrote nothing into it.
        const KivraMainKeys keys = file.ReadMainKeys();
        EXPECT_EQ(keys.ReceiveTimeout, 500);
        UpsListTable t;
        std::string why;
        EXPECT_EQ(file.ReadListUPS(t, &why), ListFileStatus::Refused) << said;
        EXPECT_NE(why.find(said), std::string::npos) << why;
        EXPECT_TRUE(t.Empty());
        t.AddUps("x", "1.2.3.4", 1, "");
        EXPECT_FALSE(file.SaveUpsList(t));
        EXPECT_EQ(ReadFileBytes(Path()), bytes) << said;
    }
}

TEST_F(ListFileTest, ABigListRoundTripsWithItsKeysAndTheFileAroundIt) {
    // Key 3 taken twice: the later row gets the largest so far + 1, as the editor decides.
    std::string list = "[Main]\nOwnKey=1\n[UpsList]\nLineCount=5000\n";
    // Every row also carries an Extra key the reader does not know, and row 10 claims key 3, which
    // row 3 already uses.
    for (int i = 1; i <= 5000; ++i)
        list += "[Ups" + std::to_string(i) + "]\nKey_ID=" + std::to_string(i == 10 ? 3 : i) +
                "\nParent_ID=0\nUPSName=UPS " + std::to_string(i) + "\nExtra=" + std::to_string(i) + "\n";
    WriteFileBytes(Path(), list);
    KivraListFile file(Path());
    UpsListTable t;
    ASSERT_EQ(file.ReadListUPS(t), ListFileStatus::Loaded);
    ASSERT_EQ(t.Rows().size(), 5000u);
    EXPECT_EQ(t.Rows()[9].Key_ID, 10); // largest so far (9) + 1
    EXPECT_EQ(t.Rows()[4999].UPSName, "UPS 5000");
    // Only the last row changes, yet the save has to keep the other 4999 sections and the [Main]
    // section.
    t.Rows()[4999].UPSName = "Last";
    ASSERT_TRUE(file.SaveUpsList(t));
    UpsListTable back;
    ASSERT_EQ(file.ReadListUPS(back), ListFileStatus::Loaded);
    EXPECT_EQ(back.Rows()[4999].UPSName, "Last");
    const std::string bytes = ReadFileBytes(Path());
    EXPECT_NE(bytes.find("OwnKey=1"), std::string::npos);
    // The expected section keeps the keys in their old order, keeps the unknown Extra, and adds
    // isGroup, absent from the input, after it.
    EXPECT_NE(bytes.find("[Ups5000]\nKey_ID=5000\nParent_ID=0\nUPSName=Last\nExtra=5000\nisGroup=0\n"),
              std::string::npos);
}

TEST_F(ListFileTest, SaveWritesRowsInOrderAndKeepsEverythingElse) {
    // The old file says LineCount=3 but has only a [Ups3] section. The save writes two rows and
    // the reread gives two, so the count was rewritten and the old Ups3 lies beyond it.
    WriteFileBytes(Path(), "[Main]\nReceiveTimeout=700\nOwnKey=1\n[UpsList]\nLineCount=3\n[Ups3]\nUPSName=old\n");
    KivraListFile file(Path());
    UpsListTable t;
    int group = t.CreateNewGroupUps();
    int ups = t.AddUps("ИБП 1", "127.0.0.1", 7050, AcPassHash("pw"));
    // FindByKey returns a pointer into the table, so the parent is set on the stored row itself.
    t.FindByKey(ups)->Parent_ID = group;
    ASSERT_TRUE(file.SaveUpsList(t));

    UpsListTable back;
    ASSERT_EQ(file.ReadListUPS(back), ListFileStatus::Loaded);
    ASSERT_EQ(back.Rows().size(), 2u);
    EXPECT_EQ(back.Rows()[0].UPSName, "Новая группа");
    EXPECT_EQ(back.Rows()[1].UPSName, "ИБП 1");
    EXPECT_EQ(back.Rows()[1].Parent_ID, group);
    // The stored hash is read back unchanged.
    EXPECT_EQ(back.Rows()[1].AcPass, AcPassHash("pw"));
    std::string bytes = ReadFileBytes(Path());
    EXPECT_NE(bytes.find("OwnKey=1"), std::string::npos);
    EXPECT_NE(bytes.find("ReceiveTimeout=700"), std::string::npos);
    // Sections of a longer earlier list stay.
    EXPECT_NE(bytes.find("UPSName=old"), std::string::npos);
    // Names are written in CP1251, so the search looks for the converted bytes rather than the
    // UTF-8 text.
    EXPECT_NE(bytes.find(Utf8ToCp1251("ИБП 1")), std::string::npos);
}

TEST_F(ListFileTest, MainKeysAreWrittenBackWithTheirDefaults) {
    // No file exists here. Reading the main keys yields the defaults and leaves a file holding
    // them, as the byte checks show.
    KivraListFile file(Path());
    KivraMainKeys keys = file.ReadMainKeys();
    EXPECT_EQ(keys.ReceiveTimeout, 500);
    EXPECT_EQ(keys.OnlyViewMode, 0);
    EXPECT_EQ(keys.StartHide, 1);
    std::string bytes = ReadFileBytes(Path());
    EXPECT_NE(bytes.find("ReceiveTimeout=500"), std::string::npos);
    EXPECT_NE(bytes.find("StartHide=1"), std::string::npos);
}

TEST_F(ListFileTest, ImportMakesOneTopRowPerLineAndLeavesTessbarAlone) {
    // The source keeps its count in [Harvola] and has no UPSName keys. The first row takes its
    // name from ComPort, the second has no UDPport and gets 7050, and the empty Ups3 still becomes
    // a row with no address.
    std::string tessbar = "[Harvola]\nLineCount=3\n[Ups1]\nComPort=COM1\nUPSserverIP=127.0.0.1\nUDPport=7051\n"
                          "AcPass=ABCDEF0123456789\n[Ups2]\nComPort=SNMP:x:10.0.0.9\nUPSserverIP=10.0.0.2\n[Ups3]\n";
    WriteFileBytes(folder.DataPath("Tessbar.ini"), tessbar);
    UpsListTable t;
    ASSERT_TRUE(KivraListFile::ImportUpsList(folder.DataPath("Tessbar.ini"), t));
    ASSERT_EQ(t.Rows().size(), 3u);
    EXPECT_EQ(t.Rows()[0].UPSName, "COM1");
    EXPECT_EQ(t.Rows()[0].UDPport, 7051);
    EXPECT_EQ(t.Rows()[0].AcPass, "ABCDEF0123456789");
    EXPECT_EQ(t.Rows()[1].UPSName, "SNMP:x:10.0.0.9");
    EXPECT_EQ(t.Rows()[1].UDPport, 7050);
    EXPECT_EQ(t.Rows()[2].UPSserverIP, "");
    for (const UpsRow& r : t.Rows())
        EXPECT_EQ(r.Parent_ID, 0);
    // The source file keeps every byte; the import only fills the table.
    EXPECT_EQ(ReadFileBytes(folder.DataPath("Tessbar.ini")), tessbar);

    UpsListTable none;
    // A missing source gives false rather than an empty success.
    EXPECT_FALSE(KivraListFile::ImportUpsList(folder.DataPath("Missing.ini"), none));
}

} // namespace
} // namespace zentrova::console

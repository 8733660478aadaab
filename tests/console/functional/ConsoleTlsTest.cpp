// The console's polling over TLS against a real agent that takes TLS only, through a relay that
// records what crosses the wire: the first contact asks, the answer is kept with the row, and a
// replaced agent key stops the row with both fingerprints until it is accepted on purpose.
#include "console/ui/MainWindow.h"

#include "shared/AcPassHash.h"
#include "shared/ExchangeClient.h"
#include "shared/Tini.h"
#include "shared/TlsIdentity.h"

#include "tests/console/ConsoleSetup.h"
#include "tests/console/RecordingTray.h"
#include "tests/console/ScriptedDialogs.h"
#include "tests/console/TestApplication.h"
#include "tests/support/RecordingProxy.h"
#include "tests/support/SimulatedUps.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <signal.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

using namespace std::chrono_literals;

class ConsoleTlsTest : public testing::Test {
protected:
    void SetUp() override {
        test::TestApplication();
        ASSERT_TRUE(ups.Start()) << ups.Process().Stderr();
        port = test::FreeTcpPort();
        folder.WriteData("Tessbar.ini",
                         test::TessbarIni({{ups.Link(), port}}, 1, "AcPass=" + AcPassHash("pw") + "\nTls=2\n"));
        StartAgent();
        proxy = std::make_unique<test::RecordingProxy>(port);
        folder.WriteData("Kivra.ini", "[Main]\nReceiveTimeout=2000\n[UpsList]\nLineCount=1\n"
                                      "[Ups1]\nKey_ID=1\nParent_ID=0\nUPSserverIP=127.0.0.1\nUDPport=" +
                                          std::to_string(proxy->Port()) + "\nUPSName=tls\nAcPass=" + AcPassHash("pw") +
                                          "\nTls=1\n");
    }
    void StartAgent() {
        ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
        ASSERT_TRUE(test::WaitFor([&] { return folder.DataExists(TlsIdentity::kSelfMadeCertificate); }, 30s));
    }
    std::unique_ptr<MainWindow> Open(bool trust) {
        MainWindowOptions o = test::PollingOptions(folder.DataPath("Kivra.ini"), 300, 200);
        auto d = std::make_unique<test::ScriptedDialogs>(trust);
        dialogs = d.get();
        return std::make_unique<MainWindow>(o, std::make_unique<test::RecordingTray>(), std::move(d));
    }
    static QString StateOf(MainWindow& w) {
        auto found = w.findChild<QTreeWidget*>("upsTree")->findItems("tls", Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? QString() : found.first()->text(1);
    }
    std::string Fingerprint() const {
        return TlsIdentity::FileFingerprint(folder.DataPath(TlsIdentity::kSelfMadeCertificate));
    }

    test::TempProgramFolder folder;
    test::SimulatedUps ups{folder.Path()};
    test::ChildProcess agent;
    std::unique_ptr<test::RecordingProxy> proxy;
    test::ScriptedDialogs* dialogs = nullptr;
    int port = 0;
};

TEST_F(ConsoleTlsTest, FirstContactAsksOnceAChangedKeyStopsTheRowUntilAcceptedOnPurpose) {
    const std::string first = Fingerprint();
    {
        auto w = Open(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return StateOf(*w) == "Ok"; }, 60000)) << agent.Stderr();
        ASSERT_EQ(dialogs->questions.size(), 1);
        EXPECT_TRUE(dialogs->questions[0].contains(QString::fromStdString(first)));
        // The request lane (settings, history, log, the list) reaches the row over TLS too.
        TUpsSetting setting{};
        std::string error;
        EXPECT_TRUE(w->Client().SrvExchange("127.0.0.1", proxy->Port(), AcPassHash("pw"), error, kCmdGetSetting,
                                            sizeof setting, &setting))
            << error;
    }
    EXPECT_EQ(Tini(folder.DataPath("Kivra.ini")).ReadString("Ups1", "TlsFingerprint", ""), first);
    // On the wire: TLS records from the first byte to the last, so neither the password's stored
    // form nor any request in plain.
    EXPECT_EQ(proxy->AllFrom(true).find(AcPassHash("pw")), std::string::npos);
    for (const auto& connection : proxy->Connections()) {
        std::string sent;
        for (const auto& chunk : connection)
            if (chunk.fromClient)
                sent += chunk.bytes;
        size_t at = 0;
        for (uint8_t type : test::RecordingProxy::RecordTypes(connection, true)) {
            EXPECT_TRUE(type >= 20 && type <= 23) << "not a TLS record at byte " << at;
            at += 5 + (static_cast<uint8_t>(sent[at + 3]) << 8 | static_cast<uint8_t>(sent[at + 4]));
        }
        EXPECT_EQ(at, sent.size()) << "bytes outside TLS records";
    }

    // The agent's key is replaced: the row says so, both fingerprints are shown, and no request
    // leaves for the agent while the user declines.
    agent.Signal(SIGTERM);
    ASSERT_TRUE(agent.Wait(30s).has_value());
    std::filesystem::remove(folder.DataPath(TlsIdentity::kSelfMadeKey));
    std::filesystem::remove(folder.DataPath(TlsIdentity::kSelfMadeCertificate));
    StartAgent();
    const std::string second = Fingerprint();
    const size_t before = proxy->Connections().size();
    auto w = Open(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StateOf(*w) == ExchangeClient::kCertificateChangedText; }, 60000));
    ASSERT_EQ(dialogs->questions.size(), 1);
    EXPECT_TRUE(dialogs->questions[0].contains(QString::fromStdString(first)));
    EXPECT_TRUE(dialogs->questions[0].contains(QString::fromStdString(second)));
    const size_t refused = proxy->Connections().size();
    // A few more passes, each stopped after the handshake.
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->Connections().size() >= refused + 2; }, 60000));
    EXPECT_EQ(dialogs->questions.size(), 1) << "a declined warning is not repeated";
    EXPECT_EQ(StateOf(*w), ExchangeClient::kCertificateChangedText);
    const auto connections = proxy->Connections();
    for (size_t i = before; i < connections.size(); ++i) {
        auto types = test::RecordingProxy::RecordTypes(connections[i], true);
        // The client's Finished is its one encrypted record; a request would be a second.
        EXPECT_LE(std::count(types.begin(), types.end(), 23), 1) << "a request went to a changed agent";
    }
    EXPECT_EQ(Tini(folder.DataPath("Kivra.ini")).ReadString("Ups1", "TlsFingerprint", ""), first);

    // Choosing the row brings the warning back; accepting it on purpose pins the new key.
    dialogs->yes = true;
    w->findChild<QTreeWidget*>("upsTree")->setCurrentItem(nullptr);
    w->SelectRow(1);
    ASSERT_EQ(dialogs->questions.size(), 2);
    EXPECT_TRUE(dialogs->questions[1].contains(QString::fromStdString(second)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return StateOf(*w) == "Ok"; }, 60000));
    EXPECT_EQ(Tini(folder.DataPath("Kivra.ini")).ReadString("Ups1", "TlsFingerprint", ""), second);
}

} // namespace
} // namespace zentrova::console

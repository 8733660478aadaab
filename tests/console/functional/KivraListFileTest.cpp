// The real kivra with the list files an operator may have: a big one (loaded before the window's
// first poll, ended by SIGTERM at once) and ones that are no text list (refused, never written).
#include "tests/support/TestSupport.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

// A listening socket standing for the list's agents: the first connection is kivra's first poll.
class AgentStandIn {
public:
    AgentStandIn() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 64);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~AgentStandIn() { ::close(m_fd); }
    int Port() const { return m_port; }
    bool Polled(std::chrono::milliseconds within) {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(within.count())) == 1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

class KivraListFileTest : public testing::Test {
protected:
    bool StartKivra() {
        return kivra.Start("kivra", {}, folder.Path(), {"QT_QPA_PLATFORM=offscreen", "HOME=" + folder.Path()});
    }
    // SIGTERM ends kivra within 2 s, whatever it is doing.
    void ExpectEndsOnSigterm() {
        const auto start = std::chrono::steady_clock::now();
        kivra.Signal(SIGTERM);
        ASSERT_TRUE(kivra.Wait(5s).has_value());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
    std::string BigList(int rows, int port) const {
        std::string list =
            "[Main]\nReceiveTimeout=500\nOnlyViewMode=0\nStartHide=0\nMaxParallelPolls=64\n[UpsList]\nLineCount=" +
            std::to_string(rows) + "\n";
        for (int i = 1; i <= rows; ++i)
            list += "[Ups" + std::to_string(i) + "]\nKey_ID=" + std::to_string(i) + "\nParent_ID=" + std::to_string(i) +
                    "\nisGroup=0\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(port) + "\nUPSName=UPS " +
                    std::to_string(i) + "\nAcPass=\n";
        return list;
    }

    TempProgramFolder folder;
    ChildProcess kivra;
};

TEST_F(KivraListFileTest, ABigListIsLoadedBeforeTheFirstPollAndSigtermEndsKivraAtAnyTime) {
    AgentStandIn agents;
    const std::string list = BigList(20000, agents.Port());
    folder.WriteData("Kivra.ini", list);

    // While the list is being read.
    ASSERT_TRUE(StartKivra());
    ExpectEndsOnSigterm();

    // Once the window polls, every row is in it; ending leaves the list as it was.
    ASSERT_TRUE(StartKivra());
    EXPECT_TRUE(agents.Polled(30s)) << kivra.Stderr();
    ExpectEndsOnSigterm();
    EXPECT_EQ(folder.ReadData("Kivra.ini"), list);
}

TEST_F(KivraListFileTest, ABinaryOrUtf16ListIsRefusedWithAMessageAndNeverWritten) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* said;
    };
    const Case cases[] = {
        {"Utf16", "\xFF\xFE" + std::string("[\0U\0p\0s\0L\0i\0s\0t\0]\0\n\0", 20), "UTF-16"},
        {"Utf16BigEndian", "\xFE\xFF" + std::string("\0[\0U\0p\0s\0L\0i\0s\0t\0]\0\n", 20), "UTF-16"},
        {"Binary",
         std::string("\x7F"
                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                     16) +
             std::string(4000, '\x90'),
         "нулевые байты"},
    };
    for (const Case& c : cases) {
        folder.WriteData("Kivra.ini", c.bytes);
        ASSERT_TRUE(StartKivra()) << c.name;
        EXPECT_TRUE(WaitFor([&] { return kivra.Stderr().find("не прочитан") != std::string::npos; }, 30s))
            << c.name << ": " << kivra.Stderr();
        EXPECT_NE(kivra.Stderr().find(c.said), std::string::npos) << c.name << ": " << kivra.Stderr();
        ExpectEndsOnSigterm();
        EXPECT_EQ(folder.ReadData("Kivra.ini"), c.bytes) << c.name;
    }
}

} // namespace
} // namespace zentrova::test

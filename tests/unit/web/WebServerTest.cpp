// The gateway's HTTP front end on 127.0.0.1 with logins on: an address sending wrong passwords is
// refused without a check for a minute, others are served, and a browser asking which login to
// send is no wrong password (the clock is the test's).
#include "web/WebServer.h"

#include "shared/NutUsersFile.h"

#include "tests/support/LineClient.h"
#include "tests/support/TestSupport.h"

#include <openssl/evp.h>

#include <atomic>

#include <gtest/gtest.h>

namespace zentrova::web {
namespace {

std::string Basic(const std::string& user, const std::string& password) {
    const std::string pair = user + ":" + password;
    std::string out(4 * ((pair.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(pair.data()), static_cast<int>(pair.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

class WebServerTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        usersPath = folder.Path() + "/web.users";
        ASSERT_TRUE(SetNutUser(usersPath, "ops", HashNutPassword("right"), error)) << error;
        WebConfig config;
        config.listen = {{"127.0.0.1", 0}};
        config.usersPath = usersPath;
        config.anonymousRead = false;
        server = std::make_unique<WebServer>(gateway, config, WebServerOptions{}, [this] {
            return AddressLimiter::Clock::time_point{} + std::chrono::seconds(seconds);
        });
        std::vector<std::string> notes;
        ASSERT_TRUE(server->Start(error, notes)) << error;
        port = server->Ports().at(0);
    }

    // The status line and the headers of the answer to GET /api/v1/ups from the address.
    std::string Ask(const char* from, const std::string& authorization = "") {
        test::LineClient c(port, from);
        c.Send("GET /api/v1/ups HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
               (authorization.empty() ? "" : "Authorization: Basic " + authorization + "\r\n") + "\r\n");
        std::string head;
        while (auto line = c.ReadLine()) {
            if (*line == "\r")
                break;
            head += *line + "\n";
        }
        return head;
    }
    static int Status(const std::string& head) { return head.size() > 12 ? std::stoi(head.substr(9, 3)) : 0; }

    test::TempProgramFolder folder;
    std::string usersPath;
    WebGateway gateway{{}};
    std::atomic<int64_t> seconds{0};
    std::unique_ptr<WebServer> server;
    int port = 0;
};

TEST_F(WebServerTest, AnAddressGuessingIsRefusedWithoutACheckForAMinute) {
    testing::internal::CaptureStderr();
    // A browser's first request carries no login: asked for one, never counted.
    for (int i = 0; i < 2 * AddressLimiter::kMaxFailures; ++i)
        EXPECT_EQ(Status(Ask("127.0.0.2")), 401) << i;
    EXPECT_EQ(Status(Ask("127.0.0.2", Basic("ops", "right"))), 200);

    for (int i = 0; i < AddressLimiter::kMaxFailures; ++i)
        EXPECT_EQ(Status(Ask("127.0.0.2", Basic(i % 2 ? "ops" : "nobody", "wrong" + std::to_string(i)))), 401) << i;
    // The right password now too, unchecked: told why and for how long, not asked for another.
    const std::string refused = Ask("127.0.0.2", Basic("ops", "right"));
    EXPECT_EQ(Status(refused), 429) << refused;
    EXPECT_NE(refused.find("Retry-After: 60"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("WWW-Authenticate"), std::string::npos) << refused;
    EXPECT_EQ(Status(Ask("127.0.0.2")), 429);
    seconds = 30;
    EXPECT_EQ(Status(Ask("127.0.0.2", Basic("ops", "right"))), 429);
    EXPECT_EQ(Status(Ask("127.0.0.1", Basic("ops", "right"))), 200); // other addresses untouched

    seconds = 60;
    EXPECT_EQ(Status(Ask("127.0.0.2", Basic("ops", "right"))), 200);
    const std::string err = testing::internal::GetCapturedStderr();
    // One line when the block starts, one with the refusals: not one per request.
    EXPECT_NE(err.find("zentrova-web: 5 wrong passwords from 127.0.0.2 within a minute"), std::string::npos) << err;
    EXPECT_NE(err.find("zentrova-web: refused 1 request(s) from 127.0.0.2 without checking"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

} // namespace
} // namespace zentrova::web

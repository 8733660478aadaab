#include "host/LineFingerprint.h"

#include <gtest/gtest.h>

namespace zentrova {
namespace {

std::string Print(const std::string& ini, int line = 1) {
    return LineFingerprint(ConfiguredLines(ini), line);
}

TEST(LineFingerprintTest, OnlyWhatTheLinesAgentReadsAtStartCounts) {
    const std::string base = "[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM3\n[Ups2]\nComPort=COM4\n";
    // The keys the agent completes with their defaults, other lines, and keys read at each use.
    EXPECT_EQ(Print(base), Print("[Harvola]\nLineCount=3\nShutdownCommand=x\nSmtpVerifyCertificate=0\n[Ups1]\n"
                                 "ComPort=COM3\nUDPport=7050\nSpinEditOverHeatVal=50\nUPSName=Server room\n"
                                 "IpPortSMTPMail=25\nUseInternalMailService=1\n[Ups2]\nComPort=COM9\n"));
    // Without a server the notification service is the default; with one, SMTP is.
    EXPECT_EQ(Print("[Ups1]\nSMTPServerEdit=mail.example.org\n"),
              Print("[Ups1]\nSMTPServerEdit=mail.example.org\nUseInternalMailService=0\n"));
    const char* changed[] = {
        "[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM5\n",
        "[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM3\nAcPass=0123456789ABCDEF\n",
        "[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM3\nUDPport=7051\n",
        "[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM3\nCheckBoxShutDownPCfaul=1\n",
        "[Harvola]\nLineCount=2\nCommunity=private\n[Ups1]\nComPort=COM3\n",
        "[Harvola]\nLineCount=2\nUpsStateUpdateInterval=4\n[Ups1]\nComPort=COM3\n",
        "[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM3\n[ComPorts]\nCOM3=/dev/ttyUSB0\n",
        // The mail settings and the [Harvola] keys of the senders, read once at start as well.
        "[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM3\nMessageToEdit=admin@example.org\n",
        "[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM3\nEmailPasswordEdit=n3w\n",
        "[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM3\nUseInternalMailService=0\n",
        "[Harvola]\nLineCount=2\nNotifyServiceUrl=https://notify.example.org\n[Ups1]\nComPort=COM3\n",
        "[Harvola]\nLineCount=2\nSmtpVerifyCertificate=1\n[Ups1]\nComPort=COM3\n",
        // How the line's TLS links are taken and the certificate they show.
        "[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM3\nTls=2\n",
        "[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM3\nTlsKey=/etc/z/agent.key\n",
        "[Harvola]\nLineCount=2\nTlsCertificate=/etc/z/agent.crt\n[Ups1]\nComPort=COM3\n",
    };
    for (const char* ini : changed)
        EXPECT_NE(Print(base), Print(ini)) << ini;
}

// The reason a reload gives for a restart names the keys, never their values (a password may be one).
TEST(LineFingerprintTest, TheDifferenceNamesTheChangedKeysOnly) {
    const std::string before = Print("[Ups1]\nComPort=COM3\nEmailPasswordEdit=old\n");
    EXPECT_EQ(FingerprintDifference(before, before), "");
    const std::string diff = FingerprintDifference(
        before, Print("[Ups1]\nComPort=COM3\nEmailPasswordEdit=n3w\nMessageToEdit=a@example.org\n"));
    EXPECT_EQ(diff, "[Ups1] EmailPasswordEdit, [Ups1] MessageToEdit");
}

} // namespace
} // namespace zentrova

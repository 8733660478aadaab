/*
 * Builds and checks exchange packets: MakeRequest fills a request with its checksum, FinishAnswer
 * stamps version and checksum on an answer, and CheckAnswer tests the identifier first, then
 * checksum and version.
 */
#include "shared/ExchData.h"

#include "shared/Crc64.h"

#include <cstring>

namespace zentrova {

uint64_t PacketChecksum(const TExchData& packet) {
    int32_t size = packet.SizeData;
    // An out-of-range size checksums nothing and yields the empty-input value, so Data is never
    // read past 420 bytes.
    if (size < 0 || size > kMaxDataSize)
        size = 0;
    return Crc64(packet.Data, static_cast<size_t>(size));
}

bool PacketChecksumOk(const TExchData& packet) {
    return packet.SizeData >= 0 && packet.SizeData <= kMaxDataSize && PacketChecksum(packet) == packet.CRC;
}

void FinishAnswer(TExchData& packet) {
    packet.PacketVersion = kPacketVersion;
    packet.CRC = PacketChecksum(packet);
}

TExchData MakeRequest(const std::string& storedPass, int32_t packetId, int32_t command, const void* payload,
                      int32_t size) {
    TExchData packet{};
    // The checksum is taken from payload itself, which may be null when size is 0.
    packet.CRC = Crc64(payload, static_cast<size_t>(size));
    packet.AcPass.Store(storedPass);
    packet.PacketID = packetId;
    packet.Command = command;
    packet.PacketVersion = kPacketVersion;
    if (size > 0)
        std::memcpy(packet.Data, payload, static_cast<size_t>(size));
    packet.SizeData = size;
    return packet;
}

AnswerCheck CheckAnswer(const TExchData& answer, int32_t sentId) {
    if (answer.PacketID != sentId)
        return AnswerCheck::OtherRequest;
    if (!PacketChecksumOk(answer) || answer.PacketVersion != kPacketVersion)
        return AnswerCheck::Damaged;
    return AnswerCheck::Ok;
}

} // namespace zentrova

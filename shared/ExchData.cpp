#include "shared/ExchData.h"

#include "shared/Crc64.h"

namespace zentrova {

uint64_t PacketChecksum(const TExchData& packet) {
    int32_t size = packet.SizeData;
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

} // namespace zentrova

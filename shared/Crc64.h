#pragma once
// Checksum of the exchange packet's payload. The console and the agent must compute it
// identically, so this is the reflected ECMA-182 CRC-64 with an all-ones start and no final XOR
// (the complement of CRC-64/XZ), not the usual CRC-64/XZ.
#include <cstddef>
#include <cstdint>

namespace zentrova {

// An empty input gives 0xFFFFFFFFFFFFFFFF; `data` may be null when `size` is 0.
uint64_t Crc64(const void* data, std::size_t size);

} // namespace zentrova

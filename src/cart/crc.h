// The CRC that names a known cartridge image.
//
// A 32-bit CRC taken least significant bit first, with the generator
// 0xA0000001 in that reflected form (0x80000005 written the usual way), an
// initial value of 0 and no final XOR.  With a zero start and no XOR the CRC
// is linear: the CRC of a XOR b is the CRC of a XOR the CRC of b for images
// of one length, and any run of zero bytes gives 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr uint32_t kCrcGenerator = 0xA0000001;
// Ends every list of known CRCs; it never matches, not even a CRC of that value.
inline constexpr uint32_t kCrcListEnd = 0xFFFFFFFF;

// The running CRC and its table, filled by init_crc.
extern uint32_t crc;
extern std::array<uint32_t, 256> crctab;

// Feeds the 8 low bits of data, lowest first, into accum with the reflected
// generator genpoly; returns the new accumulator.
uint32_t crcrevhware(uint32_t data, uint32_t genpoly, uint32_t accum);

// Fills crctab; filling it again gives the same table.
void init_crc();

// One table step of crc for the byte in the low 8 bits of data.
void ucrc(int data);

// The index of the first entry of table equal to crc, or -1 when the end
// marker (or the end of the span) comes first.
int Lookup(std::span<const uint32_t> table);

// Sets crc to the CRC of the whole image and returns it.
uint32_t imageCrc(std::span<const uint8_t> image);

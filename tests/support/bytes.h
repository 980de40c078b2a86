// Bytes for tests: comparing them with the first difference in hex, and the
// images the tests are made of.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The 32-bit little-endian value at offset at (a WAV size field, say).
uint32_t le32(const Bytes& bytes, size_t at);

// Bytes as hex pairs, for failure messages.
std::string hex(const Bytes& bytes, size_t max = 64);

// Success when got equals want; else the sizes and the first difference,
// with the bytes around it in hex.  EXPECT_TRUE(sameBytes(got, want)).
::testing::AssertionResult sameBytes(const Bytes& got, const Bytes& want);

// Whole files of a given size, made from a simple pattern.
Bytes patternImage(size_t size, uint8_t seed = 1);

// A cartridge image of size bytes from seeded pattern bytes, with every
// opcode that starts a scheme hint or a control-register access replaced
// by NOP, so that no warning fires unless one is planted.  The pattern
// leaves no page blank and no bank's first 256 bytes of one fill value; a
// 2K image starts at $F800.
Bytes quietImage(size_t size, uint8_t seed = 1);

// A Supercharger image with a header page (8448 bytes): pattern pages,
// then the header page, zero but for start address F800, control byte 1B,
// count pages, the multi-load byte and the page&bank bytes listed.
Bytes headerPageImage(int count, const std::vector<uint8_t>& pageBanks, uint8_t multi,
                      uint8_t seed = 7);

// image with bytes written over it from offset at.
Bytes planted(Bytes image, size_t at, const Bytes& bytes);

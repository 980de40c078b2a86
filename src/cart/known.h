// Known cartridge images whose scheme neither the image size nor the extra-
// RAM test can tell, each named by the CRC of the whole image.
//
// Each list ends with kCrcListEnd.  Beside it stands its description table:
// row i describes the image whose CRC is entry i, and one last, empty row
// stands for the end marker and is never printed.  Each table keeps its
// descriptions shorter than its row width.  No CRC stands in two lists.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

extern const std::array<uint32_t, 3> BS_1;  // 2K images that are CV (CommaVid)
extern const std::array<std::string_view, 3> BS_1_DESC;
inline constexpr size_t kBS_1_DescWidth = 25;

extern const std::array<uint32_t, 25> BS_3;  // 8K images that are E0 (Parker Bros)
extern const std::array<std::string_view, 25> BS_3_DESC;
inline constexpr size_t kBS_3_DescWidth = 50;

extern const std::array<uint32_t, 13> BS_4;  // 8K images that are 3F (Tigervision)
extern const std::array<std::string_view, 13> BS_4_DESC;
inline constexpr size_t kBS_4_DescWidth = 30;

extern const std::array<uint32_t, 6> BS_5;  // 8K images that are FE (Activision)
extern const std::array<std::string_view, 6> BS_5_DESC;
inline constexpr size_t kBS_5_DescWidth = 25;

extern const std::array<uint32_t, 4> BS_6;  // 16K images that are F6SC despite their first pages
extern const std::array<std::string_view, 4> BS_6_DESC;
inline constexpr size_t kBS_6_DescWidth = 20;

extern const std::array<uint32_t, 5> BS_7;  // 16K images that are E7 (M Network)
extern const std::array<std::string_view, 5> BS_7_DESC;
inline constexpr size_t kBS_7_DescWidth = 50;

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qivtest {

// An ICC display profile of version 2 that says only its name: enough for
// libjpeg, libpng, libtiff and Exiv2 to carry it, and for the program to
// read its name. Its size is a multiple of four, as the tags must be.
inline std::vector<std::uint8_t> IccProfile(const std::string& description) {
    std::vector<std::uint8_t> tag = {'d', 'e', 's', 'c', 0, 0, 0, 0};
    const auto put32 = [](std::vector<std::uint8_t>& bytes, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    put32(tag, static_cast<std::uint32_t>(description.size() + 1));
    tag.insert(tag.end(), description.begin(), description.end());
    tag.push_back(0);
    tag.resize(tag.size() + 4 + 4 + 2 + 1 + 67, 0);  // the Unicode and Macintosh parts, empty
    while (tag.size() % 4 != 0) {
        tag.push_back(0);
    }
    std::vector<std::uint8_t> profile(128, 0);
    const auto set32 = [&profile](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            profile[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
    };
    const std::uint32_t size = 128 + 4 + 12 + static_cast<std::uint32_t>(tag.size());
    set32(0, size);
    set32(8, 0x02100000);   // version 2.1
    set32(12, 0x6D6E7472);  // 'mntr'
    set32(16, 0x52474220);  // 'RGB '
    set32(20, 0x58595A20);  // 'XYZ '
    set32(36, 0x61637370);  // 'acsp'
    set32(68, 0x0000F6D6);  // the D50 illuminant
    set32(72, 0x00010000);
    set32(76, 0x0000D32D);
    put32(profile, 1);
    put32(profile, 0x64657363);  // 'desc'
    put32(profile, 128 + 4 + 12);
    put32(profile, static_cast<std::uint32_t>(tag.size()));
    profile.insert(profile.end(), tag.begin(), tag.end());
    return profile;
}

}  // namespace qivtest

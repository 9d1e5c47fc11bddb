/*
 * Checks reading a profile's description from ICC data, in the version 2 form built by IccProfile
 * and a version 4 'mluc' form built here, and that damaged data gives an empty name. It also
 * checks that QivPictureCompanions points out only profiles other than sRGB, and covers the names
 * and subsampling factors of QivChroma.
 */
#include "picture/QivPictureCompanions.h"

#include <gtest/gtest.h>

#include <string>

#include "QivPictureVariants.h"

namespace {

using qivtest::Bytes;
using qivtest::IccProfile;

// A version 4 profile names itself in a 'mluc' tag: UTF-16 records.
Bytes Version4Profile(const std::u16string& name) {
    // The tag holds the 'mluc' signature, four reserved bytes, a count of one record of 12 bytes,
    // and then the enUS record with its length and offset 28, where the UTF-16 text follows.
    Bytes tag = {'m', 'l', 'u', 'c', 0,   0,   0, 0, 0, 0, 0, 1, 0, 0,
                 0,   12,  'e', 'n', 'U', 'S', 0, 0, 0, 0, 0, 0, 0, 28};
    // Byte 23 is the low byte of the text length, two bytes per UTF-16 unit.
    tag[23] = static_cast<std::uint8_t>(2 * name.size());
    for (const char16_t c : name) {
        tag.push_back(static_cast<std::uint8_t>(c >> 8));
        tag.push_back(static_cast<std::uint8_t>(c));
    }
    Bytes profile = IccProfile("placeholder");
    // Cutting to 144 bytes keeps the 128-byte header, the tag count and one 12-byte tag entry.
    // That entry's size at 140 is rewritten big-endian for the new tag, and byte 0 then takes the
    // whole length.
    profile.resize(144);
    const auto set32 = [&profile](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            profile[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
    };
    set32(140, static_cast<std::uint32_t>(tag.size()));
    profile.insert(profile.end(), tag.begin(), tag.end());
    set32(0, static_cast<std::uint32_t>(profile.size()));
    return profile;
}

TEST(IccProfileName, ReadsVersion2AndVersion4Descriptions) {
    EXPECT_EQ(QivIccProfileName(IccProfile("Display P3")), "Display P3");
    // The UTF-16 name comes back as UTF-8, with the accented letter as two bytes and the arrow as
    // three.
    EXPECT_EQ(QivIccProfileName(Version4Profile(u"Adobe RGB (1998)")), "Adobe RGB (1998)");
    EXPECT_EQ(QivIccProfileName(Version4Profile(u"Caf\u00e9 \u2192 sRGB")),
              "Caf\xc3\xa9 \xe2\x86\x92 sRGB");
}

TEST(IccProfileName, DamagedProfilesHaveNoName) {
    const Bytes whole = IccProfile("Display P3");
    EXPECT_EQ(QivIccProfileName(Bytes(whole.begin(), whole.begin() + 140)), "");
    EXPECT_EQ(QivIccProfileName(Bytes(whole.begin(), whole.end() - 40)), "");
    Bytes hugeCount = whole;
    // A tag count far past the profile's real tags still yields the name.
    hugeCount[128] = 0xFF;  // more tags than the profile holds
    EXPECT_EQ(QivIccProfileName(hugeCount), "Display P3");
    Bytes wildOffset = whole;
    // Raising the high byte of the tag's offset points past the end, so no name is found.
    wildOffset[136] = 0x7F;
    EXPECT_EQ(QivIccProfileName(wildOffset), "");
    EXPECT_EQ(QivIccProfileName({}), "");
}

TEST(PictureCompanions, OnlyAProfileThatIsNotSrgbIsPointedOut) {
    QivPictureCompanions companions;
    EXPECT_FALSE(companions.HasNonSrgbProfile());
    EXPECT_EQ(companions.ProfileName(), "");
    companions.iccProfile = IccProfile("sRGB IEC61966-2.1");
    EXPECT_FALSE(companions.HasNonSrgbProfile());
    companions.iccProfile = IccProfile("Display P3");
    EXPECT_TRUE(companions.HasNonSrgbProfile());
    EXPECT_EQ(companions.ProfileName(), "Display P3");
    // Bytes with no readable name still count as not sRGB and are called unnamed profile.
    companions.iccProfile = Bytes(200, 0);
    EXPECT_TRUE(companions.HasNonSrgbProfile());
    EXPECT_EQ(companions.ProfileName(), "unnamed profile");
}

TEST(Chroma, NamesAndFactors) {
    for (const QivChroma chroma : {QivChroma::k444, QivChroma::k422, QivChroma::k420}) {
        EXPECT_EQ(QivChromaFromName(QivChromaName(chroma)), chroma);
    }
    EXPECT_EQ(QivChromaFromName("4:2:0"), std::nullopt);
    // In these cases 4:4:4 comes from equal factors and also from (1, 2, 1, 1), while 4:2:2 comes
    // from (2, 1, 1, 1) and (4, 1, 1, 1) alike.
    EXPECT_EQ(QivChromaOfFactors(1, 1, 1, 1), QivChroma::k444);
    EXPECT_EQ(QivChromaOfFactors(2, 1, 1, 1), QivChroma::k422);
    EXPECT_EQ(QivChromaOfFactors(2, 2, 1, 1), QivChroma::k420);
    EXPECT_EQ(QivChromaOfFactors(2, 2, 2, 2), QivChroma::k444);
    EXPECT_EQ(QivChromaOfFactors(1, 2, 1, 1), QivChroma::k444);
    EXPECT_EQ(QivChromaOfFactors(4, 1, 1, 1), QivChroma::k422);
}

}  // namespace

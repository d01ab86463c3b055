/*
 * Checks the library's base64 encoder and decoder. Each standard and URL-safe encoding must
 * round-trip through a single decoder that accepts either alphabet, missing pads and mixed
 * padding. Any other character makes the decoder throw a runtime_error with one fixed message,
 * while a lone last character throws out_of_range instead. The PEM and MIME encoders must insert a
 * line feed after every 64 and 76 output characters respectively, never at the end. Only the
 * decoder's second argument lets those line feeds through.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "sdk/base64/Base64.h"

using qm::decodeBase64;
using qm::encodeBase64;

TEST(Base64, EncodesBothAlphabetsWithTheirPads)
{
    struct Case {
        std::string bytes;
        std::string standard;
        std::string url;
    };
    // Inputs of 3, 2 and 1 bytes give no pad, one pad and two pads. The four zero bytes are built
    // with an explicit length because a plain literal would end at the first NUL.
    const Case cases[] = {
        {"", "", ""},
        {"abc", "YWJj", "YWJj"},
        {"ab", "YWI=", "YWI."},
        {"a", "YQ==", "YQ.."},
        {"\xfb\xff\xfe", "+//+", "-__-"}, // 62 and 63 differ between the alphabets
        {std::string("\0\0\0\0", 4), "AAAAAA==", "AAAAAA.."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeBase64(c.bytes), c.standard) << c.standard;
        EXPECT_EQ(encodeBase64(c.bytes, true), c.url) << c.url;
        EXPECT_EQ(decodeBase64(c.standard), c.bytes) << c.standard;
        EXPECT_EQ(decodeBase64(c.url), c.bytes) << c.url;
    }
}

TEST(Base64, DecodesLeniently)
{
    struct Case {
        std::string text;
        std::string bytes;
    };
    // A pad ends only its own four-character group, and decoding resumes with the next group:
    // "YQ=x" gives "a", then "YWJj" gives "abc".
    const Case cases[] = {
        {"YWI.", "ab"},
        {"YWI=", "ab"},
        {"YWI", "ab"},        // no pad needed
        {"YQ", "a"},
        {"YQ=xYWJj", "aabc"}, // after a pad the group's last character is not read
        {"+-/_", "\xfb\xef\xff"}, // "+" and "-" are both 62, "/" and "_" both 63
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeBase64(c.text), c.bytes) << c.text;
}

TEST(Base64, RefusesInvalidTextWithoutOutput)
{
    // Spaces, CR, LF, a character outside both alphabets and a non-ASCII UTF-8 sequence after
    // valid groups are all refused. The exception must escape, so no partial result is returned.
    const std::string invalid[] = {"YW J", "YWJj\r", "YW\nJj", "YWJ*", " YWJ", "\"", "YWJjYWJj\xc3\xa4"};
    for (const std::string& text : invalid) {
        try {
            decodeBase64(text);
            ADD_FAILURE() << "decoded: " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Input is not valid base64-encoded data.") << text;
        }
    }
    // A last group of one character has no second character to read.
    for (const std::string text : {"Y", "YWJjY"})
        EXPECT_THROW(decodeBase64(text), std::out_of_range) << text;
}

TEST(Base64, BreaksLinesForPemAndMime)
{
    // 48 bytes encode to exactly 64 characters, one full PEM line, so no line feed is added. 49
    // bytes give 68 characters, so 4 spill onto a second line.
    const std::string b48(48, 'x');
    const std::string b49(49, 'x');
    EXPECT_EQ(qm::encodeBase64Pem(b48), encodeBase64(b48));
    EXPECT_EQ(qm::encodeBase64Pem(b48).size(), 64u);
    const std::string pem = qm::encodeBase64Pem(b49);
    EXPECT_EQ(pem.size(), 64u + 1 + 4);
    EXPECT_EQ(pem[64], '\n');
    EXPECT_EQ(pem.substr(0, 64), encodeBase64(b49).substr(0, 64));

    const std::string big(400, 'y'); // 536 characters: breaks after 64, 128 ... and 76, 152 ...
    const std::string mime = qm::encodeBase64Mime(big);
    EXPECT_EQ(mime[76], '\n');
    EXPECT_EQ(mime[153], '\n');
    EXPECT_NE(mime.back(), '\n');
    EXPECT_EQ(qm::encodeBase64Pem(big)[129], '\n');
    // 114 bytes encode to exactly 152 characters, two full MIME lines, and the first line feed
    // sits at 76.
    EXPECT_EQ(qm::encodeBase64Mime(std::string(57 * 2, 'z')).find('\n'), 76u);
    EXPECT_EQ(qm::encodeBase64Pem(""), "");

    // With line breaks allowed, both wrapped forms decode back to the 400 bytes. By default the
    // line feed is an invalid character.
    for (const std::string& broken : {qm::encodeBase64Pem(big), mime}) {
        EXPECT_EQ(decodeBase64(broken, true), big);
        EXPECT_THROW(decodeBase64(broken), std::runtime_error);
    }
    EXPECT_THROW(decodeBase64("YWJj\r\nYWJj", true), std::runtime_error); // CR stays invalid
}

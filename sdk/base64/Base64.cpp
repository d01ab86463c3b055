/*
 * Encodes three bytes at a time into four characters of the chosen alphabet and pads a short last
 * group, optionally breaking the text into lines. Decoding reads four characters at a time, takes
 * values from either alphabet and emits one to three bytes, depending on where the group ends or a
 * pad appears.
 */
#include "sdk/base64/Base64.h"

#include <stdexcept>

namespace qm {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr const char* kInvalid = "Input is not valid base64-encoded data.";

bool isPad(char c)
{
    // Both pad characters are accepted whichever alphabet the text uses.
    return c == '=' || c == '.';
}

// The value of a character in either alphabet; throws for any other character.
unsigned valueOf(char c)
{
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 26;
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0') + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    throw std::runtime_error(kInvalid);
}

std::string withLineFeeds(std::string text, std::size_t every)
{
    std::string out;
    out.reserve(text.size() + text.size() / every);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line feed goes before each character at a multiple of `every`, so none trails: 130
        // characters with every = 64 give lines of 64, 64 and 2.
        if (i > 0 && i % every == 0) out += '\n';
        out += text[i];
    }
    return out;
}

} // namespace

std::string encodeBase64(std::string_view bytes, bool url)
{
    const char* alphabet = url ? kUrl : kStandard;
    const char pad = url ? '.' : '=';
    std::string out;
    // Four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // left is below 3 only in the last group; missing bytes read as 0, so the shifts below
        // stay the same for every group.
        const std::size_t left = bytes.size() - i;
        const unsigned b0 = static_cast<unsigned char>(bytes[i]);
        const unsigned b1 = left > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const unsigned b2 = left > 2 ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        // For "M" (0x4D): 0x4D >> 2 = 19 gives 'T', (0x4D & 3) << 4 = 16 gives 'Q', then two pads,
        // "TQ==".
        out += alphabet[b0 >> 2];
        out += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out += left > 1 ? alphabet[((b1 & 15) << 2) | (b2 >> 6)] : pad;
        out += left > 2 ? alphabet[b2 & 63] : pad;
    }
    return out;
}

std::string encodeBase64Pem(std::string_view bytes)
{
    return withLineFeeds(encodeBase64(bytes), 64);
}

std::string encodeBase64Mime(std::string_view bytes)
{
    return withLineFeeds(encodeBase64(bytes), 76);
}

std::string decodeBase64(std::string_view text, bool removeLineFeeds)
{
    std::string kept;
    if (removeLineFeeds) {
        for (char c : text)
            if (c != '\n') kept += c;
        // From here text views `kept`, which lives to the end of the function.
        text = kept;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const unsigned a = valueOf(text[i]);
        // The loop keeps text[i] in range; the second character is fetched with at(), so a lone
        // trailing character throws out_of_range instead of reading past the end.
        const unsigned b = valueOf(text.at(i + 1));
        out += static_cast<char>((a << 2) | ((b >> 4) & 3));
        // A text that ends after two characters, or has a pad third, yields one byte: "TQ" and
        // "TQ==" both give "M" (19 << 2 | 16 >> 4 = 77). The loop then goes on with the next four
        // characters, which is how a pad inside the text is accepted.
        if (i + 2 >= text.size() || isPad(text[i + 2])) continue;
        const unsigned c = valueOf(text[i + 2]);
        out += static_cast<char>(((b & 15) << 4) | ((c >> 2) & 15));
        if (i + 3 >= text.size() || isPad(text[i + 3])) continue;
        // The fourth character's six bits fill the low bits of the third byte.
        out += static_cast<char>(((c & 3) << 6) | valueOf(text[i + 3]));
    }
    return out;
}

} // namespace qm

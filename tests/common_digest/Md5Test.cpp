/*
 * Checks the Md5 class against known digests, including inputs on both sides of the 64-byte block
 * end. It also checks that digest returns the same buffer on every call and that input split over
 * update calls hashes like one call. Finally, bytes fed after a digest must extend the message
 * rather than start a new one.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "CommonPart/digest/Md5.h"

namespace {

// One known input paired with its digest as lowercase hex.
struct DigestCase {
    std::string input;
    const char* hex;
};

TEST(Md5Test, ReproducesStandardDigests)
{
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Around the block end: the padding fits into the last block up to 55 bytes.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const auto& c : cases) {
        Md5 md5(c.input);
        EXPECT_EQ(md5.hexdigest(), c.hex) << "input of " << c.input.size() << " bytes";
    }
}

TEST(Md5Test, DigestIsStableAcrossCalls)
{
    Md5 md5("message digest");
    const unsigned char* first = md5.digest();
    const std::string firstCopy(reinterpret_cast<const char*>(first), 16);
    // digest must return the same pointer each time, and asking again must not change the bytes
    // behind it.
    EXPECT_EQ(md5.digest(), first);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(md5.digest()), 16), firstCopy);
    EXPECT_EQ(md5.hexdigest(), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5.hexdigest(), "f96b697d7cb7938d525a2f31aaf161d0");
    // The raw bytes agree with the hex text at the first and the last of the 16 bytes.
    EXPECT_EQ(static_cast<unsigned>(first[0]), 0xf9u);
    EXPECT_EQ(static_cast<unsigned>(first[15]), 0xd0u);
}

TEST(Md5Test, SplitUpdatesEqualOneCall)
{
    std::string data;
    for (int i = 0; i < 300; ++i)
        data += static_cast<char>(i * 7 + 3); // binary bytes, including nulls
    const std::string whole = Md5(data).hexdigest();

    // Pieces that start and end inside, at and across 64-byte blocks.
    for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 130u}) {
        // Starting from an empty string means the pieces alone make up the message.
        Md5 md5("");
        for (std::size_t at = 0; at < data.size(); at += piece)
            md5.update(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(md5.hexdigest(), whole) << "pieces of " << piece;
    }
}

TEST(Md5Test, BytesFedAfterADigestExtendTheMessage)
{
    Md5 md5("message ");
    // A digest taken after the first part must equal a fresh hash of that part, and the object
    // must still accept input afterwards.
    EXPECT_EQ(md5.hexdigest(), Md5("message ").hexdigest());
    md5.update("digest", 6);
    // The message is now "message digest", so the known digest of that whole text is expected.
    EXPECT_EQ(md5.hexdigest(), "f96b697d7cb7938d525a2f31aaf161d0");
}

} // namespace

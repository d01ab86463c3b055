// Reading the encrypted address of a location: the client's Crypto++ decryption against the
// local cloud's own OpenSSL encryption, and the bad forms a location can bring.
#include <gtest/gtest.h>

#include "Corvane/src/cloudfiles/SRTransferCallBacks.h"
#include "tools/localcloud/cloud/DownloadReference.h"

namespace {

const std::string kKey = "0123456789abcdefghijklmn";

TEST(DownloadTextTest, DecryptsWhatTheCloudEncrypts)
{
    const std::vector<std::string> plains{
        "https://cdn.example/a/b.bin",
        "x",                                  // one byte: a padding block of 15
        "0123456789abcdef",                   // a whole block: a padding block of 16
        "https://cdn.example/同步/文件 (1).txt", // UTF-8
    };
    for (const std::string& plain : plains) {
        const std::string ref = qm::localcloud::encryptReference(plain, kKey);
        ASSERT_FALSE(ref.empty());
        EXPECT_EQ(ref.find_first_of("+/="), std::string::npos) << "base64url without padding";
        EXPECT_EQ(SRTransferCallBacks::decryptText(QString::fromStdString(ref), kKey).toStdString(), plain);
    }
}

TEST(DownloadTextTest, BadReferencesGiveNothing)
{
    const std::string good = qm::localcloud::encryptReference("https://cdn.example/a", kKey);
    const std::vector<std::pair<std::string, std::string>> cases{
        {"empty", ""},
        {"not Base64", "*not*base64*"},
        {"under 16 bytes", "AAAAAAAAAAAAAA"},
        {"the IV alone", "AAAAAAAAAAAAAAAAAAAAAA"},
        {"ciphertext not whole blocks", "AAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"bad padding", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}, // zeros decrypt to no valid padding
    };
    for (const auto& [what, text] : cases)
        EXPECT_TRUE(SRTransferCallBacks::decryptText(QString::fromStdString(text), kKey).isEmpty()) << what;
    EXPECT_TRUE(SRTransferCallBacks::decryptText(QString::fromStdString(good), "short").isEmpty());
}

TEST(DownloadTextTest, Base64UrlTakesBothAlphabetsAndOptionalPadding)
{
    const std::vector<std::pair<std::string, QByteArray>> cases{
        {"-_8=", QByteArray::fromHex("fbff")},
        {"+/8", QByteArray::fromHex("fbff")},
        {"YQ", "a"},
        {"YQ==", "a"},
        {"Y!Q", {}},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(SRTransferCallBacks::base64UrlDecode(QString::fromStdString(text)), bytes) << text;
}

TEST(DownloadTextTest, QueryParametersMatchWholeNames)
{
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"https://h/p?ref=abc", "ref", "abc"},
        {"https://h/p?xref=bad&ref=good", "ref", "good"}, // a longer name is another parameter
        {"https://h/p?xref=bad", "ref", ""},
        {"https://h/p?a=1&ref=&b=2", "ref", ""},
        {"https://h/p?a=1&ref=x%2By&b=2", "ref", "x%2By"}, // raw, not decoded
        {"https://h/p?ref=abc#frag", "ref", "abc"},
        {"https://h/p/ref=abc", "ref", ""}, // no query
    };
    for (const auto& [url, name, value] : cases)
        EXPECT_EQ(SRTransferCallBacks::getQueryParam(QString::fromStdString(url), QString::fromStdString(name))
                      .toStdString(),
                  value)
            << url;
}

} // namespace

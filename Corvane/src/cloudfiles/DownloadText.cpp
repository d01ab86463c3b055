// Reading the encrypted address out of a download location.
#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <QStringList>

#include "Corvane/src/cloudfiles/SRTransferCallBacks.h"

namespace {

// The decoded text starts with a 16-byte IV, one AES block.
constexpr int kIvBytes = 16;
// A 24-byte key selects AES-192; any other key length makes decryptText return empty.
constexpr size_t kKeyBytes = 24;

} // namespace

QByteArray SRTransferCallBacks::base64UrlDecode(const QString& text)
{
    QString standard = text;
    // Maps the URL-safe base64 alphabet onto the standard one. AbortOnBase64DecodingErrors turns
    // any invalid character into an empty result.
    standard.replace('-', '+').replace('_', '/');
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        standard.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

QString SRTransferCallBacks::decryptText(const QString& text, const std::string& key)
{
    if (text.isEmpty() || key.size() != kKeyBytes)
        return {};
    const QByteArray bytes = base64UrlDecode(text);
    if (bytes.size() < kIvBytes)
        return {};
    const int cipherBytes = bytes.size() - kIvBytes;
    // Decoded 48 bytes leave 32 cipher bytes, two blocks, which are accepted. 40 bytes leave 24
    // and are rejected, and exactly 16 leaves none.
    if (cipherBytes == 0 || cipherBytes % CryptoPP::AES::BLOCKSIZE != 0)
        return {};
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption decryption;
        decryption.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
                                reinterpret_cast<const CryptoPP::byte*>(bytes.constData()), kIvBytes);
        std::string plain;
        // Decrypts everything at once. Bad PKCS padding, as from a wrong key, throws and ends in
        // the empty return below.
        CryptoPP::StringSource source(
            reinterpret_cast<const CryptoPP::byte*>(bytes.constData()) + kIvBytes, static_cast<size_t>(cipherBytes),
            true,
            new CryptoPP::StreamTransformationFilter(decryption, new CryptoPP::StringSink(plain),
                                                     CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
        return QString::fromStdString(plain);
    } catch (const CryptoPP::Exception&) {
        return {};
    }
}

QString SRTransferCallBacks::getQueryParam(const QString& url, const QString& name)
{
    const int question = url.indexOf('?');
    if (question < 0)
        return {};
    const QString query = url.mid(question + 1).section('#', 0, 0);
    const QString prefix = name + '=';
    for (const QString& parameter : query.split('&')) {
        if (parameter.startsWith(prefix))
            return parameter.mid(prefix.size());
    }
    return {};
}

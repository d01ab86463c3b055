#include "tools/localcloud/server/Certificates.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/stat.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace qm::localcloud {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

KeyPtr makeKey()
{
    // EVP_EC_gen gives null on failure; makeCertificates checks both keys before using them.
    return KeyPtr(EVP_EC_gen("P-256"), &EVP_PKEY_free);
}

std::string bioText(BIO* bio)
{
    char* data = nullptr;
    // The memory BIO still owns the bytes, so they are copied into a string before the BIO is
    // freed.
    long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::string certificatePem(X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return {};
    return bioText(bio.get());
}

std::string keyPem(EVP_PKEY* key)
{
    BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
    // No cipher and no passphrase are given, so the key is written as plain PEM;
    // loadOrMakeCertificates gives its file mode 0600.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return bioText(bio.get());
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Setting the issuer and subject in the context lets "hash" and "keyid:always" find the
    // subject's key and the issuer's subject key identifier.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

bool setRandomSerial(X509* cert)
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    // Clearing the top bit keeps the 128-bit serial positive when it is read as a signed DER
    // integer.
    bytes[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    bool set = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
    BN_free(number);
    return set;
}

// A certificate for the subject's key, valid from a day ago for a year, with the given name.
CertPtr newCertificate(EVP_PKEY* subjectKey, const char* commonName)
{
    CertPtr cert(X509_new(), &X509_free);
    // Version value 2 denotes an X.509 v3 certificate, which the extensions added later require.
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get()))
        return CertPtr(nullptr, &X509_free);
    // Starting a day back means a client whose clock runs up to a day behind still sees the
    // certificate as valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

CertPtr makeCa(EVP_PKEY* key)
{
    CertPtr ca = newCertificate(key, "Local Cloud Root CA");
    if (!ca)
        return ca;
    // Self-signed: the issuer name equals the subject name, and the CA's own key signs it.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    // The extensions are added before X509_sign because the signature covers them.
    bool ok = addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE")
        && addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign")
        && addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash")
        && X509_sign(ca.get(), key, EVP_sha256()) > 0;
    return ok ? std::move(ca) : CertPtr(nullptr, &X509_free);
}

CertPtr makeServer(EVP_PKEY* key, X509* ca, EVP_PKEY* caKey)
{
    CertPtr server = newCertificate(key, "127.0.0.1");
    if (!server)
        return server;
    // The authority key identifier with keyid:always needs the CA's subject key identifier, which
    // makeCa added.
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca));
    bool ok = addExtension(server.get(), ca, NID_basic_constraints, "critical,CA:FALSE")
        && addExtension(server.get(), ca, NID_key_usage, "critical,digitalSignature")
        && addExtension(server.get(), ca, NID_ext_key_usage, "serverAuth")
        && addExtension(server.get(), ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")
        && addExtension(server.get(), ca, NID_subject_key_identifier, "hash")
        && addExtension(server.get(), ca, NID_authority_key_identifier, "keyid:always")
        && X509_sign(server.get(), caKey, EVP_sha256()) > 0;
    return ok ? std::move(server) : CertPtr(nullptr, &X509_free);
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that failed to open leaves the stream failed and gives an empty string, which usable
    // then rejects.
    return in ? text.str() : std::string();
}

bool writeText(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // The stream is checked after close so that a flush failure also counts. The mode is set
    // explicitly because ofstream creates the file under the process umask.
    return static_cast<bool>(out) && ::chmod(path.c_str(), mode) == 0;
}

// True when the key matches the certificate and the certificate has not expired.
bool usable(const ServerCertificates& stored)
{
    BioPtr certBio(BIO_new_mem_buf(stored.serverCertPem.data(), static_cast<int>(stored.serverCertPem.size())),
                   &BIO_free);
    BioPtr keyBio(BIO_new_mem_buf(stored.serverKeyPem.data(), static_cast<int>(stored.serverKeyPem.size())),
                  &BIO_free);
    CertPtr cert(certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
    KeyPtr key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    // The CA text is only checked for being non-empty; only the server certificate's expiry is
    // compared with the current time.
    return cert && key && !stored.caPem.empty() && X509_check_private_key(cert.get(), key.get()) == 1
        && X509_cmp_current_time(X509_get0_notAfter(cert.get())) > 0;
}

} // namespace

bool writeCaFile(const std::string& path, const std::string& pem)
{
    std::error_code ignored;
    // Directory creation errors are ignored; a folder that is still missing makes the write fail
    // instead.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return writeText(path, pem, 0644);
}

ServerCertificates loadOrMakeCertificates(const std::string& folder)
{
    ServerCertificates stored{readText(folder + "/ca.pem"), readText(folder + "/server.pem"),
                              readText(folder + "/server-key.pem")};
    if (usable(stored))
        return stored;
    // Any unusable part regenerates all three files, so the CA and server certificate stay a
    // matched pair. The private key gets mode 0600 and the certificates 0644.
    ServerCertificates fresh = makeCertificates();
    if (fresh.caPem.empty() || !writeText(folder + "/ca.pem", fresh.caPem, 0644)
        || !writeText(folder + "/server.pem", fresh.serverCertPem, 0644)
        || !writeText(folder + "/server-key.pem", fresh.serverKeyPem, 0600))
        return {};
    return fresh;
}

ServerCertificates makeCertificates()
{
    KeyPtr caKey = makeKey();
    KeyPtr serverKey = makeKey();
    if (!caKey || !serverKey)
        return {};
    CertPtr ca = makeCa(caKey.get());
    if (!ca)
        return {};
    CertPtr server = makeServer(serverKey.get(), ca.get(), caKey.get());
    if (!server)
        return {};
    // Each key and certificate is freed by its unique_ptr once the PEM texts are built.
    return {certificatePem(ca.get()), certificatePem(server.get()), keyPem(serverKey.get())};
}

} // namespace qm::localcloud

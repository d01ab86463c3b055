// The content hash a hydration's bytes must have before the platform takes the file as whole:
// the MD5 the service gave for the file (its listing's etag, kept in the file's row). The row
// counts only while it is the callback's file: the same id and the same size. A file the service
// gave no MD5 for is taken on its length alone.
#pragma once

#include <cstdint>
#include <string>

#include <QCryptographicHash>

class DownloadDigest {
public:
    DownloadDigest(const std::string& path, std::int64_t fileId, std::int64_t size);

    // The bytes of the body, in order.
    void add(const char* bytes, int length);
    // True when no hash is expected or the bytes added have it; `received` is their MD5 then.
    bool matches(std::string& received);
    // Lower-case hex; empty when nothing is expected.
    const std::string& expected() const { return expected_; }

private:
    std::string expected_;
    QCryptographicHash hash_{QCryptographicHash::Md5};
};

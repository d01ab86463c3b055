// The content hash a hydration's bytes must have before the platform takes the file as whole:
// the MD5 the service gives for the file. The file's row keeps it (a listing's etag) while the
// row is the callback's file: the same id and size. A row without one (a push gives none, or the
// row is not written yet) or of another version leaves it to the listing of the file's folder,
// asked once before the download: the entry of the file's id gives it when its size is the
// file's. A file the service gives no MD5 for is taken on its length alone; a file whose folder
// listing cannot be read is not taken, since its bytes could not be checked.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <QCryptographicHash>

#include "CommonPart/database/SandboxRecords.h"
#include "Corvane/src/model/FileInfo.h"

class DownloadDigest {
public:
    DownloadDigest(const std::string& path, std::int64_t fileId, std::int64_t size);

    // Finds the hash the bytes must have; false, with one line, when the listing it needed could
    // not be read.
    bool lookUp();
    // The bytes of the body, in order.
    void add(const char* bytes, int length);
    // True when no hash is expected or the bytes added have it; `received` is their MD5 then.
    bool matches(std::string& received);
    // Lower-case hex; empty when nothing is expected.
    const std::string& expected() const { return expected_; }

private:
    // The etag of the file's entry in its folder's listing (its size the file's); false when a
    // page could not be read.
    bool lookUpListing(std::int64_t folderId);
    // Takes the expected digest from the file's entry, when the page holds it (true).
    bool takeEntry(const std::list<fileInfo_t>& entries);

    const std::string path_;
    const std::int64_t fileId_;
    const std::int64_t size_;
    std::string expected_;
    QCryptographicHash hash_{QCryptographicHash::Md5};
};

// The etag as lower-case hex when it is an MD5 (32 hex digits in either case); else empty.
std::string md5OfTag(const std::string& etag);


// What an upload hands over: the file as it was when the request went out (its size, write time
// and content hash). The reply may mark the file in sync only while it is still that file.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

class UploadedFile {
public:
    // The file at the path now, with its USN and content hash; a folder or an unreadable item
    // has nothing to compare.
    static UploadedFile of(const std::string& path);
    // The same facts read in one call, without the USN: what a reply compares with what was
    // sent, and what the file's row then holds.
    static UploadedFile factsOf(const std::string& path);
    // Whether `now` (the item at the path read after the reply) is still what was taken (always
    // for a folder).
    bool unchanged(const UploadedFile& now) const;
    // Whether the file at the path holds the bytes the service read: those the reply's content
    // tag names, or where it names none those taken (always for a folder). Another program's
    // write that kept the size and the write time shows only here: a plain file's USN does not
    // move for it.
    bool holdsSentBytes(const std::string& path, const std::string& etag) const;
    // The content hash of the file when it was taken (empty for a folder).
    const std::string& hash() const { return hash_; }
    bool isFile() const { return file; }
    std::int64_t byteCount() const { return size; }
    std::uint64_t creationTicks() const { return creationTime; }
    std::uint64_t writeTicks() const { return writeTime; }
    // The file's USN when it was taken (0 when it could not be read): its in-sync mark is made
    // only while the file still has it.
    std::int64_t usn() const { return usn_; }

private:
    bool file = false;
    std::int64_t size = 0;
    std::uint64_t creationTime = 0; // 100-ns units
    std::uint64_t writeTime = 0;
    std::int64_t usn_ = 0;
    std::string hash_;
};

} // namespace qm

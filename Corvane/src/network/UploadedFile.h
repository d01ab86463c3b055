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

// A placeholder whose data is not all on the disk (dehydrated, or a hydration cut short): what
// the disk holds is not the user's, and it is never uploaded. One line names it.
bool isUnfilledPlaceholder(const std::string& path);

// Whether the service already holds what the item at the path is: an in-sync placeholder whose
// row carries its identity and, for a file, the size and write time last sent. Such an item is
// not uploaded again; one debug line names it.
bool alreadySent(const std::string& path);

// Whether nothing is there to send: the item was removed (a build's short-lived file), or
// renamed with a folder whose new path the queue follows. That is no failure; one debug line
// names it. An item whose name the platform refuses counts too, after reportRefusedName told
// the user once.
bool goneBeforeUpload(const std::string& path);

} // namespace qm

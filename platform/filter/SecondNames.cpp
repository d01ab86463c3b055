/*
 * Gives a name of a multiply-linked file an inode of its own: the bytes are copied to a temporary
 * file in the same folder, which is then renamed over the name. copyBytes does the reading and
 * writing, copyFile creates the copy and sets its mode and times, and giveFileOfItsOwn opens the
 * source and performs the rename. The file's other names keep the original inode.
 */
#include "platform/filter/SecondNames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/cloudfiles/PlaceholderState.h"

namespace standin {
namespace {

// Copies in 64 KiB chunks, retrying reads and writes interrupted by signals and finishing partial
// writes; true only on reaching end of file.
bool copyBytes(int from, int to)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

// Copies the file into a new one at `target` (a temporary name the sync leaves alone).
bool copyFile(int source, const struct stat& st, const std::string& target)
{
    // O_EXCL fails when the temporary name already exists rather than writing into another file;
    // only the permission bits of the mode are kept.
    const int copy = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (copy < 0)
        return false;
    // Times are set after the bytes are written, since writing changes the modification time.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    const bool copied = copyBytes(source, copy) && ::futimens(copy, times) == 0;
    ::close(copy);
    if (!copied)
        ::unlink(target.c_str());
    return copied;
}

} // namespace

bool separateSecondName(const std::string& linuxPath)
{
    return secondNameOfFile(linuxPath) && giveFileOfItsOwn(linuxPath);
}

bool giveFileOfItsOwn(const std::string& linuxPath)
{
    // O_NOFOLLOW makes opening a symbolic link fail, so only a regular file at the name itself is
    // copied.
    const int source = ::open(linuxPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (source < 0 || ::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (source >= 0)
            ::close(source);
        return false;
    }
    const std::string folder = linuxPath.substr(0, linuxPath.rfind('/'));
    // The copy stays in the same folder so the rename below is within one file system and swaps
    // the name over in one step.
    const std::string temporary = folder + "/~$qm" + std::to_string(st.st_ino) + ".tmp";
    const bool copied = copyFile(source, st, temporary);
    ::close(source);
    // rename replaces only this name's directory entry; the old inode keeps its other names and
    // its placeholder state.
    if (!copied || std::rename(temporary.c_str(), linuxPath.c_str()) != 0) {
        // Saved before unlink can change errno, so the log reports the copy's or the rename's
        // error.
        const int err = errno;
        if (copied)
            ::unlink(temporary.c_str());
        spdlog::error("A second name of a placeholder cannot be given a file of its own ({}): it reads as no "
                      "placeholder. path={}",
                      std::strerror(err), linuxPath);
        return false;
    }
    spdlog::info("A second name of a placeholder was given a file of its own. path={}", linuxPath);
    return true;
}

} // namespace standin

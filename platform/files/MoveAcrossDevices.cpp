/*
 * Moves a file by copying its bytes, permission bits and access and modification times to the
 * destination, then unlinking the source. Each function returns 0 or an errno value rather than
 * leaving errno set. A failed copy removes the partial destination.
 */
#include "platform/files/MoveAcrossDevices.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {
namespace {

int copyBytes(int in, int out)
{
    // A 64 KiB stack buffer, read until read returns 0 at end of file.
    char chunk[65536];
    while (true) {
        const ssize_t got = ::read(in, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0 ? 0 : errno;
        // The inner loop repeats short and interrupted writes until the whole chunk is out.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, chunk + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR)
                return errno;
            done += put < 0 ? 0 : put;
        }
    }
}

int copyFile(int in, const std::string& to, bool replace)
{
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return errno;
    // replace truncates an existing destination; otherwise O_EXCL fails with EEXIST when it
    // exists. The source's permission bits are the creation mode.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), st.st_mode & 07777);
    if (out < 0)
        return errno;
    int err = copyBytes(in, out);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // fchmod is needed because the umask narrows the creation mode. Times are set after the last
    // write, which would otherwise change the modification time.
    if (err == 0 && (::fchmod(out, st.st_mode & 07777) != 0 || ::futimens(out, times) != 0))
        err = errno;
    // A close error counts only when nothing failed before it, so the first errno is the one
    // returned.
    if (::close(out) != 0 && err == 0)
        err = errno;
    if (err != 0)
        ::unlink(to.c_str());
    return err;
}

} // namespace

int moveByCopy(const std::string& from, const std::string& to, bool replace)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    int err = copyFile(in, to, replace);
    ::close(in);
    // When the source cannot be unlinked, the copy is removed, so the file stays only where it
    // was.
    if (err == 0 && ::unlink(from.c_str()) != 0) {
        err = errno;
        ::unlink(to.c_str());
    }
    return err;
}

} // namespace standin

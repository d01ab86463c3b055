/*
 * Writes a crash dump from a fatal-signal handler. setCrashDumpFolder copies the folder into a
 * static buffer before any crash and then raises a sig_atomic_t flag. writeCrashDump, called later
 * from the handler, builds the file name and the header in fixed stack buffers with Text, without
 * heap allocation. It writes them with write() and then appends backtrace_symbols_fd output. If
 * the folder was never set, no file is written.
 */
#include "platform/crash/CrashDump.h"

#include <climits>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace standin {

namespace {

// A static buffer lets the signal handler read the folder without allocating.
char dumpFolder[PATH_MAX];
volatile sig_atomic_t folderSet = 0;

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Appends text to a fixed buffer without overrunning it.
struct Text {
    char data[PATH_MAX + 128];
    size_t length = 0;

    void add(const char* text)
    {
        // The loop stops one short of the end, keeping room for the null, so overlong text is cut
        // off rather than overrunning the buffer.
        for (; *text != '\0' && length + 1 < sizeof(data); ++text)
            data[length++] = *text;
        data[length] = '\0';
    }
    void add(unsigned long long number)
    {
        // The digits come out least significant first and are then reversed, and the do-while
        // emits "0" for zero. Twenty-four characters hold the 20 digits of the largest 64-bit
        // value.
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        char reversed[24];
        for (int i = 0; i < count; ++i)
            reversed[i] = digits[count - 1 - i];
        reversed[count] = '\0';
        add(reversed);
    }
};

void writeAll(int fd, const Text& text)
{
    size_t done = 0;
    while (done < text.length) {
        const ssize_t written = write(fd, text.data + done, text.length - done);
        // On an error or a zero-byte write the loop gives up; after a partial write it continues
        // from where that write stopped.
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}

} // namespace

bool setCrashDumpFolder(const std::string& linuxFolder)
{
    if (linuxFolder.size() + 1 > sizeof(dumpFolder))
        return false;
    // The folder is copied before folderSet is raised, so a handler that sees the flag reads a
    // complete path.
    std::memcpy(dumpFolder, linuxFolder.c_str(), linuxFolder.size() + 1);
    folderSet = 1;
    return true;
}

bool crashDumpFolderSet()
{
    return folderSet != 0;
}

void writeCrashDump(int signal)
{
    if (!folderSet)
        return;
    struct timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto seconds = static_cast<unsigned long long>(now.tv_sec);
    const auto pid = static_cast<unsigned long long>(getpid());
    Text path;
    path.add(dumpFolder);
    path.add("/crash-");
    path.add(seconds);
    path.add("-");
    path.add(pid);
    path.add(".dmp");
    // Mode 0600 leaves the file readable only by its owner. O_TRUNC replaces an earlier dump with
    // the same second and pid.
    const int fd = open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    Text head;
    head.add("signal ");
    head.add(static_cast<unsigned long long>(signal));
    head.add(" ");
    head.add(signalName(signal));
    head.add("\ntime ");
    head.add(seconds);
    head.add("\npid ");
    head.add(pid);
    head.add("\nbacktrace:\n");
    writeAll(fd, head);
    void* frames[64];
    const int count = backtrace(frames, 64);
    // backtrace_symbols_fd writes one line per frame straight to the descriptor, without building
    // a malloc'd string array.
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
}

} // namespace standin

// A program of the emulated machine that reads a file through CreateFileW and ReadFile:
// writes its bytes to standard output, or "error <code>" to standard error (exit 1).
#include <cstdio>
#include <string>

#include "platform/base/Handles.h"
#include "platform/base/LastError.h"
#include "platform/files/FileApi.h"
#include "platform/text/CodePages.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::wstring path = standin::utf8ToUtf16(argv[1]);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    char buffer[65536];
    DWORD got = 0;
    BOOL read;
    while ((read = ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) && got > 0)
        std::fwrite(buffer, 1, got, stdout);
    const DWORD error = read ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    if (error != ERROR_SUCCESS) {
        std::fprintf(stderr, "error %lu\n", static_cast<unsigned long>(error));
        return 1;
    }
    return 0;
}

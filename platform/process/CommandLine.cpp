/*
 * Converts between Windows command lines and argument lists. splitCommandLine parses a line by the
 * Windows start-up rules, and quoteCommandLineArgument quotes one argument so that parsing gives
 * it back. GetCommandLineW rebuilds this process's line once from its Linux arguments.
 * CommandLineToArgvW packs the split arguments into a single LocalAlloc block.
 */
#include "platform/process/CommandLine.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/base/ErrorMessages.h"
#include "platform/base/LastError.h"
#include "platform/module/ModuleFile.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

bool isBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// The program name: quotes toggle, nothing is escaped.
size_t readProgramName(std::wstring_view line, std::wstring& name)
{
    bool quoted = false;
    size_t i = 0;
    for (; i < line.size(); ++i) {
        const wchar_t c = line[i];
        if (c == L'"')
            quoted = !quoted;
        else if (isBlank(c) && !quoted)
            break;
        else
            name += c;
    }
    // Returns the offset of the blank that ended the name, or the length; for "C:\a b\p.exe" x the
    // name is C:\a b\p.exe and the offset is 14.
    return i;
}

// One argument starting at i (not a blank); returns the position after it.
size_t readArgument(std::wstring_view line, size_t i, std::wstring& argument)
{
    bool quoted = false;
    while (i < line.size()) {
        const wchar_t c = line[i];
        if (c == L'\\') {
            size_t count = 0;
            while (i < line.size() && line[i] == L'\\') {
                ++count;
                ++i;
            }
            // Backslashes matter only before a quote: three give one backslash and a literal
            // quote; two give one backslash and leave i on the quote, so the next pass toggles
            // quoting.
            if (i < line.size() && line[i] == L'"') {
                argument.append(count / 2, L'\\');
                if (count % 2 == 1) {
                    argument += L'"';
                    ++i;
                }
            } else {
                argument.append(count, L'\\');
            }
        } else if (c == L'"') {
            // Inside quotes, a doubled quote gives one literal quote and quoting stays on.
            if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                argument += L'"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else if (isBlank(c) && !quoted) {
            break;
        } else {
            argument += c;
            ++i;
        }
    }
    return i;
}

} // namespace

std::vector<std::wstring> splitCommandLine(std::wstring_view commandLine)
{
    std::vector<std::wstring> arguments;
    size_t i = 0;
    // Leading blanks are skipped; a line of only blanks gives no arguments rather than an empty
    // program name.
    while (i < commandLine.size() && isBlank(commandLine[i]))
        ++i;
    if (i == commandLine.size())
        return arguments;
    std::wstring program;
    i += readProgramName(commandLine.substr(i), program);
    arguments.push_back(std::move(program));
    for (;;) {
        while (i < commandLine.size() && isBlank(commandLine[i]))
            ++i;
        if (i >= commandLine.size())
            break;
        std::wstring argument;
        i = readArgument(commandLine, i, argument);
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::wstring quoteCommandLineArgument(std::wstring_view argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(argument);
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

} // namespace standin

namespace {

std::wstring buildOwnCommandLine()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring line;
    size_t start = 0;
    // /proc/self/cmdline holds each argument followed by a NUL; stepping past the last NUL ends
    // the loop.
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        const std::wstring argument = standin::utf8ToUtf16(std::string_view(raw).substr(start, end - start));
        if (!line.empty())
            line += L' ';
        // A program name with blanks is only wrapped in quotes, because readProgramName takes
        // backslashes literally and quoteCommandLineArgument's escaping would change it.
        line += start == 0 && argument.find_first_of(L" \t") != std::wstring::npos
                    ? L"\"" + argument + L"\""
                    : standin::quoteCommandLineArgument(argument);
        start = end + 1;
    }
    return line;
}

std::wstring ownProgramPath()
{
    wchar_t buffer[4096];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
    // A length that fills the buffer is taken as a cut-off path and gives an empty string.
    return length == 0 || length >= 4096 ? std::wstring() : std::wstring(buffer, length);
}

} // namespace

LPWSTR GetCommandLineW()
{
    // Built on the first call only; the returned pointer stays valid for the life of the process.
    static std::wstring line = buildOwnCommandLine();
    return line.data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount)
{
    if (argumentCount == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::wstring> arguments;
    if (commandLine == nullptr || commandLine[0] == 0)
        arguments.push_back(ownProgramPath());
    else
        arguments = standin::splitCommandLine(commandLine);

    size_t characters = 0;
    for (const std::wstring& argument : arguments)
        characters += argument.size() + 1;
    // The block holds n + 1 pointers, the last left null by LMEM_ZEROINIT, followed by the
    // NUL-terminated texts: for the arguments a and bc, that is 3 pointers and 5 wide characters.
    const size_t pointerBytes = (arguments.size() + 1) * sizeof(LPWSTR);
    auto* block = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, pointerBytes + characters * sizeof(wchar_t)));
    if (block == nullptr)
        return nullptr;
    auto* pointers = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<wchar_t*>(block + pointerBytes);
    for (size_t i = 0; i < arguments.size(); ++i) {
        pointers[i] = text;
        std::memcpy(text, arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(wchar_t));
        text += arguments[i].size() + 1;
    }
    *argumentCount = static_cast<int>(arguments.size());
    return pointers;
}

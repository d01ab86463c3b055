// String helpers of every deliverable: conversions with an explicit length, the folder of a
// module, long path names, the fields of ':'- and '+'-separated pipe messages and the test
// whether one backslash path lies inside another.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/WinTypes.h"

class StringUtil {
public:
    StringUtil() = default;
    StringUtil(const StringUtil&) = default;
    StringUtil& operator=(const StringUtil& other);
    StringUtil& operator=(StringUtil&& other);

    // A negative length means "up to the null"; the result ends at the first null character.
    static std::string toUtf8(const wchar_t* text, int length);
    static std::wstring toUtf16(const char* text, int length);

    // The folder of a module's file (null: the running program), ending with a backslash;
    // empty when the name is not available.
    static std::wstring GetAppDirectory(HINSTANCE module);

    // A relative path made full against the current directory; any other path canonicalised
    // and in its long form. The input unchanged when that cannot be done.
    static std::wstring GetLongPathname(const std::wstring& path);

    // The fields after the first ':' of a message line ("CMD:a:b"); the last output takes the
    // rest of the line. False, with every output untouched, when there are too few separators.
    static bool extractChunks(const std::wstring& text, std::wstring& first, std::wstring& second);
    static bool extractChunks(const std::wstring& text, std::wstring& first, std::wstring& second,
                              std::wstring& third);
    static bool extractChunks(const std::wstring& text, std::wstring& first, std::wstring& second,
                              std::wstring& third, std::wstring& fourth);
    // As the two-field form with '+' separators; the line's final character is not part of
    // the second field.
    static bool extractChunksAdd(const std::wstring& text, std::wstring& first, std::wstring& second);

    // True when path is ancestor or lies under it: case-sensitive, backslash separators only.
    static bool isDescendantOf(const std::wstring& path, const std::wstring& ancestor);
    static bool isDescendantOf(const wchar_t* path, size_t pathLength, const wchar_t* ancestor,
                               size_t ancestorLength);
    static bool isDescendantOf(const wchar_t* path, size_t pathLength, const std::wstring& ancestor);
};

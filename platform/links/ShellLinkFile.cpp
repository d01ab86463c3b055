#include "platform/links/ShellLinkFile.h"

#include <nlohmann/json.hpp>

#include "platform/base/Handles.h"
#include "platform/files/FileApi.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

constexpr const char* kFormat = "qm-shell-link";
constexpr DWORD kLargestLink = 64 * 1024;

DWORD readWhole(const std::wstring& path, std::string& content)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    // One byte more than the limit is asked for, so a file over 64 KiB can be told from one
    // exactly at the limit, and is refused as ERROR_BAD_FORMAT.
    content.assign(kLargestLink + 1, '\0');
    DWORD got = 0;
    const BOOL read = ReadFile(file, content.data(), kLargestLink + 1, &got, nullptr);
    // The error is captured before CloseHandle, which could replace the last error.
    const DWORD error = read ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    if (!read)
        return error;
    if (got > kLargestLink)
        return ERROR_BAD_FORMAT;
    content.resize(got);
    return ERROR_SUCCESS;
}

DWORD writeWhole(const std::wstring& path, const std::string& content)
{
    // CREATE_ALWAYS with no sharing replaces the file whole.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD written = 0;
    const BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    return error;
}

} // namespace

DWORD readShellLink(const std::wstring& linkPath, ShellLinkData& data)
{
    std::string content;
    if (DWORD error = readWhole(linkPath, content); error != ERROR_SUCCESS)
        return error;
    // Parsing without exceptions: bad JSON gives a discarded value, which fails is_object and so
    // counts as ERROR_BAD_FORMAT.
    const nlohmann::json document = nlohmann::json::parse(content, nullptr, false);
    if (!document.is_object() || document.value("format", std::string()) != kFormat ||
        !document.contains("target") || !document["target"].is_string())
        return ERROR_BAD_FORMAT;
    data = ShellLinkData{};
    data.target = utf8ToUtf16(document["target"].get<std::string>());
    if (auto icon = document.find("icon"); icon != document.end() && icon->is_string())
        data.iconPath = utf8ToUtf16(icon->get<std::string>());
    // A missing or non-integer iconIndex leaves the default 0.
    if (auto index = document.find("iconIndex"); index != document.end() && index->is_number_integer())
        data.iconIndex = index->get<int>();
    return ERROR_SUCCESS;
}

DWORD writeShellLink(const std::wstring& linkPath, const ShellLinkData& data)
{
    nlohmann::json document = {{"format", kFormat}, {"version", 1}, {"target", utf16ToUtf8(data.target)}};
    // Without an icon path neither icon field is written, so reading the link back gives the
    // defaults.
    if (!data.iconPath.empty()) {
        document["icon"] = utf16ToUtf8(data.iconPath);
        document["iconIndex"] = data.iconIndex;
    }
    return writeWhole(linkPath, document.dump(2) + "\n");
}

DWORD retargetShellLink(const std::wstring& linkPath, const std::wstring& newTarget)
{
    ShellLinkData data;
    if (DWORD error = readShellLink(linkPath, data); error != ERROR_SUCCESS)
        return error;
    data.target = newTarget;
    return writeShellLink(linkPath, data);
}

} // namespace standin

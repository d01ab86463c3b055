/*
 * Reads named strings from a file's version resource. getFileDescMap loads the whole block and
 * hands it to constructFileDescMap, which takes the first language and code page of the
 * translation table. Each name is then queried under \StringFileInfo. Names that cannot be read
 * are logged and left out of the map, so an absent key means the value is missing.
 */
#include "CommonPart/version/FileVersion.h"

#include <cstdio>
#include <cstring>

#include <spdlog/spdlog.h>

#include "platform/win32.h"

namespace {

// One entry of the translation table: two WORDs, as the resource stores them.
struct LangAndCodePage {
    WORD language;
    WORD codePage;
};

// The size of the sub-block path buffer: paths of 50 characters or more are cut to 49.
constexpr std::size_t kSubBlockSize = 50;

void readString(const void* block, const LangAndCodePage& translation, const std::string& name,
                std::map<std::string, std::string>& result)
{
    char subBlock[kSubBlockSize];
    // Language 0x0409 with code page 0x04B0 gives "\StringFileInfo\040904b0\ProductName", with
    // lower-case hex from the %04x format.
    const int fullLength = std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%04x%04x\\%s",
                                         translation.language, translation.codePage, name.c_str());
    if (fullLength > static_cast<int>(kSubBlockSize))
        spdlog::warn("constructFileDescMap() 缓冲区过小, subBlock->{}, i->{}", subBlock, name);

    LPVOID buffer = nullptr;
    UINT length = 0;
    VerQueryValueA(block, subBlock, &buffer, &length);
    if (length == 0 || buffer == nullptr) {
        spdlog::warn("VerQueryValueA() 返回空, subBlock->{}, lpBuffer->{}", subBlock, buffer);
        return;
    }
    // The reported length is taken to count the terminating null, which is left out of the value.
    result[name] = std::string(static_cast<const char*>(buffer), length - 1);
}

} // namespace

std::map<std::string, std::string> getFileDescMap(const std::wstring& path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) {
        spdlog::info("GetFileVersionInfoSize 返回大小为0");
        return {};
    }
    std::vector<char> block(static_cast<std::size_t>(size) + 1, '\0');
    GetFileVersionInfoW(path.c_str(), handle, size, block.data());
    return constructFileDescMap(block.data(), {"FileDescription", "ProductName", "ProductVersion"});
}

std::map<std::string, std::string> constructFileDescMap(const void* block, const std::vector<std::string>& names)
{
    LPVOID translations = nullptr;
    UINT cbTranslate = 0;
    VerQueryValueA(block, "\\VarFileInfo\\Translation", &translations, &cbTranslate);
    // A table shorter than one entry is as unusable as a missing one.
    if (translations == nullptr || cbTranslate < sizeof(LangAndCodePage)) {
        spdlog::error("\\VarFileInfo\\Translation 大小获取失败，cbTranslate -> {}", cbTranslate);
        return {};
    }
    LangAndCodePage first{};
    // memcpy reads the entry without assuming the table is aligned; only this first entry is used.
    std::memcpy(&first, translations, sizeof first);

    std::map<std::string, std::string> result;
    for (const auto& name : names)
        readString(block, first, name, result);
    return result;
}

/*
 * Implements the Windows version-information calls over version data stored in an ELF section.
 * readVersionBlock maps the wide path, reads the section, parses it and builds the block, turning
 * each failure into a last-error code. GetFileVersionInfoSizeW and GetFileVersionInfoW both call
 * it, so the file is read again on each call. VerQueryValueA then looks values up in the caller's
 * copy of the block.
 */
#include "platform/version/VersionInfo.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/paths/PathMapping.h"
#include "platform/version/ElfSection.h"
#include "platform/version/VersionBlock.h"
#include "platform/version/VersionData.h"

namespace {

// The block of the file, or an empty vector with the last error set.
std::vector<char> readVersionBlock(LPCWSTR fileName)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    const std::string linuxPath = standin::toLinuxPath(fileName);
    if (linuxPath.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    std::string section;
    // Each section-read result maps to its own error code; only CannotOpen passes errno through.
    switch (standin::readElfSection(linuxPath, standin::kVersionSectionName, section)) {
    case standin::ElfSectionResult::CannotOpen:
        standin::setLastErrorFromErrno();
        return {};
    case standin::ElfSectionResult::NotElf:
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return {};
    case standin::ElfSectionResult::NoSuchSection:
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return {};
    case standin::ElfSectionResult::Found:
        break;
    }
    standin::VersionData data;
    if (!standin::parseVersionSection(section, data)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return {};
    }
    return standin::buildVersionBlock(data);
}

} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle)
{
    if (handle != nullptr)
        *handle = 0;
    const std::vector<char> block = readVersionBlock(fileName);
    // A built block is never empty, since its header alone takes 28 bytes, so an empty vector
    // always means failure with the last error already set.
    if (block.empty())
        return 0;
    return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data)
{
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<char> block = readVersionBlock(fileName);
    if (block.empty())
        return FALSE;
    // The block is rebuilt on this call, so length is checked against the size it has now.
    if (length < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length)
{
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *buffer = nullptr;
    *length = 0;
    const std::string path(subBlock);
    // An empty path, or one made only of separators, asks for the root, whose fixed file
    // information is not provided.
    if (path.find_first_not_of('\\') == std::string::npos) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    void* value = nullptr;
    UINT size = 0;
    // On failure the outputs keep the null pointer and zero length set above, and no last error is
    // set here.
    if (!standin::findVersionValue(block, path, value, size))
        return FALSE;
    *buffer = value;
    *length = size;
    return TRUE;
}

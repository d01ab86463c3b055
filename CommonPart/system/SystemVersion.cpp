/*
 * Reads the fixed version record of kernel32.dll without running any of its code. The file is
 * mapped as data, and its RT_VERSION resource must start with the VS_VERSION_INFO key. The
 * VS_FIXEDFILEINFO that follows that key is then copied out.
 */
#include "CommonPart/system/SystemUtil.h"

#include <cstring>

namespace {

constexpr size_t kKeyOffset = 6;          // after wLength, wValueLength, wType
constexpr size_t kFixedInfoOffset = 40;   // the key "VS_VERSION_INFO" and its null, 32-bit aligned

bool isVersionInfoKey(const BYTE* resource)
{
    const char key[] = "VS_VERSION_INFO";
    for (size_t i = 0; i < sizeof(key); ++i) {
        // Each key character is read as a little-endian UTF-16 unit, and only ASCII lower case is
        // folded. The comparison runs through the key's terminating null, so a longer key fails.
        const unsigned unit = resource[kKeyOffset + 2 * i] | resource[kKeyOffset + 2 * i + 1] << 8;
        const unsigned upper = unit >= 'a' && unit <= 'z' ? unit - 'a' + 'A' : unit;
        if (upper != static_cast<unsigned char>(key[i]))
            return false;
    }
    return true;
}

bool copyFixedInfo(HMODULE library, VS_FIXEDFILEINFO& out)
{
    HRSRC resource = FindResourceW(library, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    if (resource == nullptr)
        return false;
    const DWORD size = SizeofResource(library, resource);
    HGLOBAL loaded = LoadResource(library, resource);
    const auto* bytes = static_cast<const BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    // The size check covers both the key read and the whole fixed record at byte 40.
    if (bytes == nullptr || size < kFixedInfoOffset + sizeof(VS_FIXEDFILEINFO) || !isVersionInfoKey(bytes))
        return false;
    const unsigned valueLength = bytes[2] | bytes[3] << 8;
    // A wValueLength of zero means the block carries no fixed record.
    if (valueLength == 0)
        return false;
    std::memcpy(&out, bytes + kFixedInfoOffset, sizeof(VS_FIXEDFILEINFO));
    return true;
}

} // namespace

void getSystemFileVersion(VS_FIXEDFILEINFO& out)
{
    HMODULE library = LoadLibraryExW(L"kernel32.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (library == nullptr)
        return;
    copyFixedInfo(library, out);
    FreeLibrary(library);
}

/*
 * Serializes parsed version data into one flat byte block and answers path look-ups against such a
 * block. buildVersionBlock writes a 28-byte header (magic, block size, translation offset and
 * count, string-table offset and count), then the translation array, then a table of name/value
 * offset pairs, and finally the texts those offsets point to. BlockView reads a block back,
 * trusting only the size stored in its header and bounding every field and text against it.
 * findVersionValue splits the path and routes it either to the translation array or to a string,
 * which is found only under the first translation's key.
 */
#include "platform/version/VersionBlock.h"

#include <cstring>

namespace standin {

namespace {

constexpr char kBlockMagic[8] = {'Q', 'M', 'V', 'B', 'L', 'K', '1', '\0'};

// Offsets of the header fields, each a DWORD after the magic.
enum HeaderField : std::size_t {
    kBlockSize = 8,
    kTranslationOffset = 12,
    kTranslationCount = 16,
    kStringTableOffset = 20,
    kStringCount = 24,
    kHeaderSize = 28,
};

// One entry of the string table: the offsets of name and value.
constexpr std::size_t kEntrySize = 8;

// Writes the value in host byte order; offset + 4 must already lie inside block.
void putDword(std::vector<char>& block, std::size_t offset, DWORD value)
{
    std::memcpy(block.data() + offset, &value, sizeof value);
}

DWORD appendText(std::vector<char>& block, const std::string& text)
{
    // The offset is taken before the insert, so it points at the text's first byte; the insert may
    // move the data, but offsets stay valid.
    const auto offset = static_cast<DWORD>(block.size());
    block.insert(block.end(), text.begin(), text.end());
    block.push_back('\0');
    return offset;
}

// Read access to a block whose size comes from its own header.
class BlockView {
public:
    explicit BlockView(const void* block) : bytes_(static_cast<const char*>(block))
    {
        // The block must offer at least 12 readable bytes. A wrong magic leaves valid_ false, so
        // dword, holds and text return 0, false or nullptr.
        if (std::memcmp(bytes_, kBlockMagic, sizeof kBlockMagic) != 0)
            return;
        std::memcpy(&size_, bytes_ + kBlockSize, sizeof size_);
        // A size smaller than the header is rejected, so the header fields at bytes 8 to 27 lie
        // inside the block.
        valid_ = size_ >= kHeaderSize;
    }

    bool valid() const { return valid_; }

    DWORD dword(std::size_t offset) const
    {
        DWORD value = 0;
        // A field out of range reads as 0, and callers treat a zero count as absent data.
        if (valid_ && offset <= size_ && sizeof value <= size_ - offset)
            std::memcpy(&value, bytes_ + offset, sizeof value);
        return value;
    }

    // The range [offset, offset + count) lies inside the block.
    bool holds(std::size_t offset, std::size_t count) const
    {
        return valid_ && offset <= size_ && count <= size_ - offset;
    }

    // The null-terminated text at offset, or nullptr when it does not end inside the block.
    const char* text(std::size_t offset) const
    {
        // memchr over the rest of the block shows whether a null ends the text before the block
        // does.
        if (!holds(offset, 1) || std::memchr(bytes_ + offset, '\0', size_ - offset) == nullptr)
            return nullptr;
        return bytes_ + offset;
    }

    // Has no bound check; callers confirm the range with holds first.
    void* at(std::size_t offset) const { return const_cast<char*>(bytes_ + offset); }

private:
    const char* bytes_;
    DWORD size_ = 0;
    bool valid_ = false;
};

// Only ASCII letters are folded, so other bytes must match exactly.
bool equalsIgnoringCase(const std::string& a, const char* b)
{
    const std::size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The path's components, empty ones (leading, doubled separators) left out.
std::vector<std::string> splitSubBlock(const std::string& subBlock)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Runs while start <= size so that a trailing component is taken;
    // "\StringFileInfo\080404b0\Name" gives three parts, and the empty part before the first
    // separator is skipped.
    while (start <= subBlock.size()) {
        std::size_t end = subBlock.find('\\', start);
        if (end == std::string::npos)
            end = subBlock.size();
        if (end > start)
            parts.push_back(subBlock.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool findTranslations(const BlockView& view, void*& value, UINT& length)
{
    const DWORD offset = view.dword(kTranslationOffset);
    const DWORD count = view.dword(kTranslationCount);
    // count is widened to size_t before the multiply, so a large count cannot wrap the product.
    if (count == 0 || !view.holds(offset, std::size_t{count} * sizeof(VersionTranslation)))
        return false;
    value = view.at(offset);
    // The product fits in UINT because holds has already bounded the array by the block's DWORD
    // size.
    length = count * static_cast<UINT>(sizeof(VersionTranslation));
    return true;
}

bool isFirstTranslation(const BlockView& view, const std::string& key)
{
    VersionTranslation wanted{};
    VersionTranslation first{};
    void* translations = nullptr;
    UINT length = 0;
    // The key must be eight hex digits equal to the first translation: "080404b0" matches language
    // 0x0804 and code page 0x04b0.
    if (!parseTranslationKey(key, wanted) || !findTranslations(view, translations, length))
        return false;
    // Uses memcpy rather than a cast because the array's offset comes from the block and may be
    // unaligned.
    std::memcpy(&first, translations, sizeof first);
    return first.language == wanted.language && first.codePage == wanted.codePage;
}

bool findString(const BlockView& view, const std::string& key, const std::string& name, void*& value,
                UINT& length)
{
    if (!isFirstTranslation(view, key))
        return false;
    const DWORD table = view.dword(kStringTableOffset);
    const DWORD count = view.dword(kStringCount);
    if (!view.holds(table, std::size_t{count} * kEntrySize))
        return false;
    for (DWORD i = 0; i < count; ++i) {
        const std::size_t entry = table + std::size_t{i} * kEntrySize;
        // An entry whose name or value offset is out of range, or has no null, is skipped rather
        // than failing the look-up.
        const char* entryName = view.text(view.dword(entry));
        const char* entryValue = view.text(view.dword(entry + 4));
        if (entryName == nullptr || entryValue == nullptr || !equalsIgnoringCase(name, entryName))
            continue;
        // The first case-insensitive name match wins, and the length counts the terminating null.
        value = const_cast<char*>(entryValue);
        length = static_cast<UINT>(std::strlen(entryValue) + 1);
        return true;
    }
    return false;
}

} // namespace

std::vector<char> buildVersionBlock(const VersionData& data)
{
    std::vector<char> block(kHeaderSize, '\0');
    std::memcpy(block.data(), kBlockMagic, sizeof kBlockMagic);
    // The translation array starts right after the header, at offset 28.
    putDword(block, kTranslationOffset, static_cast<DWORD>(block.size()));
    putDword(block, kTranslationCount, static_cast<DWORD>(data.translations.size()));
    for (const auto& translation : data.translations) {
        const std::size_t offset = block.size();
        block.resize(offset + sizeof translation);
        std::memcpy(block.data() + offset, &translation, sizeof translation);
    }
    const std::size_t table = block.size();
    putDword(block, kStringTableOffset, static_cast<DWORD>(table));
    putDword(block, kStringCount, static_cast<DWORD>(data.strings.size()));
    // The entry table is reserved in full before any text is appended, so the texts follow it and
    // entry positions stay fixed.
    block.resize(table + data.strings.size() * kEntrySize);
    for (std::size_t i = 0; i < data.strings.size(); ++i) {
        const std::size_t entry = table + i * kEntrySize;
        putDword(block, entry, appendText(block, data.strings[i].first));
        putDword(block, entry + 4, appendText(block, data.strings[i].second));
    }
    // The size is written last, once every text is in the block.
    putDword(block, kBlockSize, static_cast<DWORD>(block.size()));
    return block;
}

bool findVersionValue(const void* block, const std::string& subBlock, void*& value, UINT& length)
{
    const BlockView view(block);
    if (!view.valid())
        return false;
    const auto parts = splitSubBlock(subBlock);
    // Components compare case-insensitively; any other shape, including extra components, yields
    // false.
    if (parts.size() == 2 && equalsIgnoringCase(parts[0], "VarFileInfo") &&
        equalsIgnoringCase(parts[1], "Translation"))
        return findTranslations(view, value, length);
    if (parts.size() == 3 && equalsIgnoringCase(parts[0], "StringFileInfo"))
        return findString(view, parts[1], parts[2], value, length);
    return false;
}

} // namespace standin

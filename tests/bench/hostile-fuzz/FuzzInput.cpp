/*
 * Draws every kind of fuzz value from the one seeded mt19937_64, so a seed and the same order of
 * calls always give the same inputs. Most draws go through `below`, and `chance` is built on it;
 * `number`, `hexNumber` and `name` mostly pick from fixed tables, `path` joins names drawn from
 * `name`, `bend` damages any text, and `anyValue` builds JSON recursively from the other draws.
 */
#include "tests/bench/hostile-fuzz/FuzzInput.h"

#include <limits>
#include <vector>

namespace fuzz {

bool FuzzInput::chance(int percent)
{
    // `below(100)` yields 0..99, so `chance(60)` is true for 60 of the 100 values; 0 or less is
    // never true, 100 or more always.
    return static_cast<int>(below(100)) < percent;
}

std::size_t FuzzInput::below(std::size_t bound)
{
    // A bound of 0 returns 0 rather than taking a remainder by zero.
    return bound == 0 ? 0 : static_cast<std::size_t>(random_() % bound);
}

std::int64_t FuzzInput::number()
{
    static const std::int64_t kEdges[] = {0, 1, -1, 2, 100, 999, 1000, 1001, std::numeric_limits<std::int32_t>::max(),
                                          std::numeric_limits<std::int64_t>::max(),
                                          std::numeric_limits<std::int64_t>::min()};
    if (chance(60))
        return kEdges[below(sizeof kEdges / sizeof kEdges[0])];
    // The other 40 percent reinterpret a full 64-bit draw, so about half of them are negative.
    return static_cast<std::int64_t>(random_());
}

std::string FuzzInput::hexNumber()
{
    static const char* const kTexts[] = {"0", "1", "2", "3", "5", "A", "ffffffffffffffff", "10000000000000000", "-1",
                                         "", "zz", "0x10", " 1"};
    return kTexts[below(sizeof kTexts / sizeof kTexts[0])];
}

std::string FuzzInput::name()
{
    static const char* const kNames[] = {"a", "b.txt", "", ".", "..", "...", "~$x.docx", "x.tmp", "x.exb.es$",
                                         "CON", "同步空间", "\xF0\x9F\x98\x80", "a b ", "desktop.ini", ":", "*?<>|",
                                         "\x01\x1f", "x\\y", "x/y", "\xff\xfe", "Docs", "Sync"};
    static const std::size_t kLengths[] = {254, 255, 256, 260, 1000, 40000, 100000, 300000};
    // These long names repeat one unit; "同" is three bytes in UTF-8, so a length of 300000 makes
    // 900000 bytes.
    if (chance(8)) {
        const std::string unit = chance(50) ? "N" : "同";
        std::string text;
        const std::size_t length = kLengths[below(sizeof kLengths / sizeof kLengths[0])];
        for (std::size_t i = 0; i < length; ++i)
            text += unit;
        return text;
    }
    std::string text = kNames[below(sizeof kNames / sizeof kNames[0])];
    if (chance(30))
        text += std::to_string(below(50));
    return text;
}

std::string FuzzInput::path(const std::string& root, char separator)
{
    static const char* const kOthers[] = {"C:", "C:\\", "C:\\Windows", "D:\\", "\\\\?\\C:\\Users\\u\\Sync", "",
                                          "relative", "\\\\server\\share", "Z:\\etc"};
    std::string text = chance(75) ? root : kOthers[below(sizeof kOthers / sizeof kOthers[0])];
    const std::size_t pieces = below(6);
    for (std::size_t i = 0; i < pieces; ++i)
        text += std::string(chance(90) ? 1 : 2, separator) + name();
    if (chance(5))
        text += separator;
    return text;
}

std::string FuzzInput::bend(std::string text)
{
    if (text.empty())
        return text;
    // `at` is always a valid index. `substr` and `erase` clamp at the end, so case 1 copies up to
    // 63 bytes and case 3 removes 1 to 8 bytes without throwing.
    const std::size_t at = below(text.size());
    switch (below(4)) {
    case 0:
        return text.substr(0, at);
    case 1:
        return text.insert(at, text.substr(at, below(64)));
    case 2:
        text[at] = static_cast<char>(random_());
        return text;
    default:
        return text.erase(at, 1 + below(8));
    }
}

nlohmann::json FuzzInput::anyValue(int depth)
{
    // At depth 0 only the five scalar cases can be drawn, which ends the recursion. Each array or
    // object holds 0 to 3 members.
    switch (below(depth > 0 ? 7 : 5)) {
    case 0:
        return nullptr;
    case 1:
        return chance(50);
    case 2:
        return number();
    case 3:
        return chance(50) ? static_cast<double>(number()) / 7.0 : 1e308;
    case 4:
        return name();
    case 5: {
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = below(4); i > 0; --i)
            list.push_back(anyValue(depth - 1));
        return list;
    }
    default: {
        nlohmann::json object = nlohmann::json::object();
        for (std::size_t i = below(4); i > 0; --i)
            object[name()] = anyValue(depth - 1);
        return object;
    }
    }
}

} // namespace fuzz

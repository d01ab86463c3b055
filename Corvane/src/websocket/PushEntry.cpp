/*
 * Fills a PushEntry from one change entry, reading only the members whose bits are set, each with
 * a strict type check, then checks both paths against the platform's limit. A missing key or a
 * wrong type throws a library exception inside read, which is caught once, logged and turned into
 * false.
 */
#include "Corvane/src/websocket/PushEntry.h"

#include <spdlog/spdlog.h>

#include "CommonPart/file/PathLimits.h"

namespace qm {
namespace {

// Strict reads: a string is not taken for a number, nor a number for a string.
std::int64_t integerMember(const nlohmann::json& entry, const char* name)
{
    // at throws out_of_range for a missing key, caught in read.
    const nlohmann::json& value = entry.at(name);
    // Rejects "3" and also 3.5, with the same error id as the library's own type errors.
    if (!value.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string(name) + " is not an integer", &value);
    return value.get<std::int64_t>();
}

std::string textMember(const nlohmann::json& entry, const char* name)
{
    // get throws a type error for a number or any other non-string.
    return entry.at(name).get<std::string>();
}

} // namespace

bool PushEntry::read(const nlohmann::json& entry, unsigned members)
{
    try {
        if (members & NewPath)
            newFilePath = textMember(entry, "newFilePath");
        if (members & OldPath)
            oldFilePath = textMember(entry, "oldFilePath");
        if (members & FileId)
            info.fileId = integerMember(entry, "fileId");
        // Cast to 32 bits: a value outside that range does not fit.
        if (members & Type)
            info.type = static_cast<std::int32_t>(integerMember(entry, "type"));
        if (members & Size)
            info.size = integerMember(entry, "size");
        // Any nonzero integer sets the flag.
        if (members & Sign)
            sign = integerMember(entry, "sign") != 0;
        if (members & Times) {
            info.createAt = textMember(entry, "createAt");
            info.updateAt = textMember(entry, "updateAt");
        }
        // Members read before a failing one stay assigned, so on false the entry may be partly
        // filled.
        return withinPathLimits(newFilePath, "broadcast entry skipped") &&
               withinPathLimits(oldFilePath, "broadcast entry skipped");
    } catch (const nlohmann::json::exception& error) {
        spdlog::error("broadcast entry skipped: {}", error.what());
        return false;
    }
}

} // namespace qm

// The entry line every export writes first: its signature text, as the Windows build's
// compiler spells it, and for some exports " | " and their text arguments.
#pragma once

#include <initializer_list>
#include <string>

namespace qm::sdk {

// The signature text of an export (or of getCPUID); empty for an unknown name.
const char* signatureOf(const char* name);
void logEntry(const char* name);
// With the arguments joined by ","; a null argument reads as empty text.
void logEntry(const char* name, std::initializer_list<const char*> arguments);
// With a tail of the export's own form.
void logEntryWithTail(const char* name, const std::string& tail);

// A text argument; null reads as empty.
inline std::string text(const char* value)
{
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace qm::sdk

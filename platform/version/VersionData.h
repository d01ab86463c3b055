// The version data a program carries in its ".qm_version" section (written by the build's
// qm_version_info()): the null-terminated magic "QMVERSIONINFO1", then null-terminated pairs of
// name and value, ended by an empty name. "Translation" lists language and code page as eight
// hexadecimal digits each, separated by blanks; every other name is a string of the file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/base/WinTypes.h"

namespace standin {

inline constexpr const char* kVersionSectionName = ".qm_version";

struct VersionTranslation {
    WORD language;
    WORD codePage;
};

struct VersionData {
    std::vector<VersionTranslation> translations;
    std::vector<std::pair<std::string, std::string>> strings; // in the order of the section
};

// False when the section does not hold well-formed version data.
bool parseVersionSection(const std::string& section, VersionData& data);

// Language and code page from eight hexadecimal digits ("080404b0"), either case.
bool parseTranslationKey(const std::string& text, VersionTranslation& translation);

} // namespace standin

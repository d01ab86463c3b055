#include "Corvane/src/syncfile/LeftOutItems.h"

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/syncfile/SafeTargets.h"
#include "platform/win32.h"

namespace qm {

LeftOut leftOutOf(const std::string& path, DWORD attributes)
{
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LeftOut::No;
    if (skipLink(path, attributes))
        return LeftOut::Link;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!folder && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0)
        return LeftOut::Hidden;
    if (!folder && isTemporaryFile(path))
        return LeftOut::Temporary;
    return LeftOut::No;
}

LeftOut leftOutOf(const std::string& path)
{
    return leftOutOf(path, GetFileAttributesW(utf8ToWide(toLongPath(path)).c_str()));
}

} // namespace qm

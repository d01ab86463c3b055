/*
 * Answers the shell's copy-hook question: a source matching a sync root is refused after a warning
 * box and a logged line; any other source is allowed.
 */
#include "shell/Tessary/CopyHook.h"

#include <list>
#include <string>

#include <spdlog/spdlog.h>

#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"

namespace qm::shell {
namespace {

const wchar_t* const kOperationNames[] = {L"", L"FO_MOVE", L"FO_COPY", L"FO_DELETE", L"FO_RENAME"};

std::wstring operationName(UINT operation)
{
    // Codes 1 to 4 index their names; 0 and any larger code log an empty name.
    return operation < std::size(kOperationNames) ? kOperationNames[operation] : L"";
}

// Listed in the registry (exact text), or the shared database holds its tables.
bool isSyncRoot(const std::wstring& source)
{
    std::list<std::wstring> roots;
    WindowsShellExtensions().getCurrentUidSyncRootAbsolutePath(roots);
    for (const auto& root : roots) {
        // Exact text comparison: a root spelled with other case or a trailing backslash is not
        // matched here and falls through to the database check.
        if (root == source)
            return true;
    }
    return sandboxTablesExist(wideToUtf8(source));
}

} // namespace

UINT copyHookVerdict(UINT operation, PCWSTR source, PCWSTR destination)
{
    const std::wstring from = source != nullptr ? source : L"";
    const std::wstring to = destination != nullptr ? destination : L"";
    if (!isSyncRoot(from))
        return IDYES;
    MessageBoxW(nullptr, L"同步文件夹根目录不能被重命名、移动或者删除。", L"无法执行此操作", MB_OK | MB_ICONWARNING);
    const std::wstring line = L"OmbrixBrevan.COM.CopyHook. operation=" + operationName(operation) + L", src=" + from
                              + L", dest=" + to + L", flags=IDCANCEL";
    spdlog::warn(wideToUtf8(line));
    return IDCANCEL;
}

} // namespace qm::shell

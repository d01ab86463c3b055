#include "Corvane/src/syncfile/RefusedNames.h"

#include <mutex>
#include <set>

#include <spdlog/spdlog.h>

#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/model/SyncTask.h"

namespace qm {
namespace {

bool isRefused(char c)
{
    switch (c) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*':
        return true;
    default:
        return static_cast<unsigned char>(c) < 32;
    }
}

// The pieces begin after a long-path prefix and a drive.
std::size_t firstPieceAt(const std::string& path)
{
    std::size_t at = path.compare(0, 4, "\\\\?\\") == 0 ? 4 : 0;
    if (path.size() >= at + 2 && path[at + 1] == ':')
        at += 2;
    return at;
}

std::mutex reportedMutex;
std::set<std::string> reported;

// The platform refuses the piece's own path, so its folder's listing is read for the name.
bool liesThere(const std::string& piece)
{
    const std::string name = getFileName(piece);
    for (auto& entry : DirIterator(getParentPath(piece))) {
        if (entry.name() == name)
            return true;
    }
    return false;
}

} // namespace

std::string refusedNamePiece(const std::string& path)
{
    for (std::size_t at = firstPieceAt(path); at < path.size(); ++at) {
        if (!isRefused(path[at]))
            continue;
        const std::size_t end = path.find('\\', at);
        return end == std::string::npos ? path : path.substr(0, end);
    }
    return {};
}

bool reportRefusedName(const std::string& path)
{
    const std::string piece = refusedNamePiece(path);
    if (piece.empty())
        return false;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(reportedMutex);
        first = reported.insert(piece).second;
    }
    if (first)
        spdlog::error("Sync item refused, the name holds a character that file names may not hold (< > : \" | ? *). {}",
                      piece);
    SyncTask task;
    task.kind = SyncTaskKind::Upload;
    task.path = piece;
    task.markFailed();
    return true;
}

std::string firstRefusedNameStaying()
{
    std::set<std::string> pieces;
    {
        std::lock_guard<std::mutex> lock(reportedMutex);
        pieces = reported;
    }
    std::string staying;
    for (const std::string& piece : pieces) {
        if (liesThere(piece)) {
            staying = piece;
            break;
        }
        std::lock_guard<std::mutex> lock(reportedMutex);
        reported.erase(piece);
    }
    return staying;
}

} // namespace qm

/*
 * Creates, reads and retargets Windows shortcut files through the shell's link object. Each public
 * function opens its own LinkSession, which initialises COM on the calling thread and creates the
 * link object with its IShellLinkW and IPersistFile interfaces. The function then loads or saves
 * the file through IPersistFile and reads or sets the target through IShellLinkW. The session's
 * destructor releases everything when the function returns, on every path. Paths arrive as UTF-8
 * and are converted to wide text for each shell call.
 */
#include "CommonPart/file/FileUtil.h"

#include <spdlog/spdlog.h>

#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"

namespace {

// Counted in wide characters, not bytes: GetPath receives this as the size of the wchar_t buffer.
constexpr int kTargetBufferSize = 1024;

// One shortcut call: the thread in a single-threaded apartment, and the shell's link object
// with its two interfaces; all released at the end.
class LinkSession {
public:
    LinkSession()
    {
        // S_FALSE, meaning COM was already initialised on this thread, also passes SUCCEEDED and
        // still has to be balanced by CoUninitialize, so any success sets the flag.
        initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        if (!initialised_)
            return;
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(&link_))))
            return;
        // A failed query leaves file_ null, which ready() reports, so the callers stop before
        // touching either interface.
        link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_));
    }
    ~LinkSession()
    {
        // The interfaces are released before CoUninitialize, which comes last because it closes
        // the apartment they live in.
        if (file_)
            file_->Release();
        if (link_)
            link_->Release();
        if (initialised_)
            CoUninitialize();
    }
    // Copying is deleted so that two objects never release the same interfaces or uninitialise COM
    // twice.
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    bool ready() const { return link_ != nullptr && file_ != nullptr; }
    IShellLinkW* link() const { return link_; }
    IPersistFile* file() const { return file_; }

private:
    bool initialised_ = false;
    IShellLinkW* link_ = nullptr;
    IPersistFile* file_ = nullptr;
};

} // namespace

bool createShortcut(const std::string& linkPath, const std::string& targetPath, const std::string& iconPath)
{
    LinkSession session;
    if (!session.ready())
        return false;
    if (FAILED(session.link()->SetPath(utf8ToWide(targetPath).c_str())))
        return false;
    // An empty iconPath keeps the link's default icon. Otherwise the icon is taken from index 0 of
    // the given file.
    if (!iconPath.empty() && FAILED(session.link()->SetIconLocation(utf8ToWide(iconPath).c_str(), 0)))
        return false;
    // TRUE makes the saved path the object's current file. The result is true only when the file
    // was written.
    return SUCCEEDED(session.file()->Save(utf8ToWide(linkPath).c_str(), TRUE));
}

bool getShortcutTarget(const std::string& linkPath, std::string& target)
{
    LinkSession session;
    if (!session.ready())
        return false;
    if (FAILED(session.file()->Load(utf8ToWide(linkPath).c_str(), STGM_READ)))
        return false;
    wchar_t buffer[kTargetBufferSize] = {};
    // A link whose path cannot be read still counts as read: target becomes empty and the function
    // returns true.
    if (FAILED(session.link()->GetPath(buffer, kTargetBufferSize, nullptr, 0)))
        buffer[0] = 0;
    target = wideToUtf8(std::wstring(buffer));
    return true;
}

bool setShortcutTarget(const std::string& linkPath, const std::string& newTarget)
{
    LinkSession session;
    if (!session.ready())
        return false;
    // The path is converted once because Load and Save both use it.
    const std::wstring wideLink = utf8ToWide(linkPath);
    if (FAILED(session.file()->Load(wideLink.c_str(), STGM_READWRITE)))
        return false;
    if (FAILED(session.link()->SetPath(utf8ToWide(newTarget).c_str())))
        return false;
    if (FAILED(session.file()->Save(wideLink.c_str(), TRUE)))
        return false;
    spdlog::info("Set the shortcut successfully.");
    return true;
}

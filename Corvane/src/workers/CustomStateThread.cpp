/*
 * Keeps a map of pending Explorer states per path and applies them one at a time on its own
 * thread. setState stores a state under the mutex and wakes run. run takes the entry with the
 * smallest path, turns its slashes into backslashes, checks that the path can take a state, and
 * sets the state as a storage provider property. A stop drops whatever is still pending.
 */
#include "Corvane/src/workers/CustomStateThread.h"

#include <exception>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/winrt/WinRt.h"

namespace {

using winrt::Windows::Storage::IStorageItem;
using winrt::Windows::Storage::StorageFile;
using winrt::Windows::Storage::StorageFolder;
using winrt::Windows::Storage::Provider::StorageProviderItemProperties;
using winrt::Windows::Storage::Provider::StorageProviderItemProperty;

// Paths of this many UTF-16 units or more never get a state.
constexpr std::size_t kMaxStatePathLength = 260;

const std::string kTokenLimitText = "tokens number has exceeded the limit";
const std::string kTokenLimitShown = "账号已在其他设备上登录，同步失败";

// The checks short-circuit, so a missing path is never converted or opened; a path of exactly 260
// UTF-16 units is already refused.
bool canTakeState(const std::string& path)
{
    return pathExists(path) && utf8ToWide(path).size() < kMaxStatePathLength && canOpenForRead(path);
}

IStorageItem storageItemOf(const std::string& path)
{
    const winrt::hstring windowsPath = utf8ToWide(path);
    if (isDirectory(path))
        return StorageFolder::GetFolderFromPathAsync(windowsPath).get();
    return StorageFile::GetFileFromPathAsync(windowsPath).get();
}

// A zero icon index returns after the lookup, so a path that cannot be opened as a storage item is
// still logged, but nothing is set.
void applyState(const std::string& path, const CustomState& state)
{
    try {
        const IStorageItem item = storageItemOf(path);
        if (state.iconIndex == 0)
            return;
        StorageProviderItemProperty property;
        property.Id(state.id);
        // Only that exact message text is swapped for the fixed text; any other text is shown as
        // it came.
        property.Value(utf8ToWide(state.text == kTokenLimitText ? kTokenLimitShown : state.text));
        property.IconResource(getResourceRef(state.iconIndex));
        std::vector<StorageProviderItemProperty> properties{property};
        StorageProviderItemProperties::SetAsync(item, properties).get();
    } catch (const winrt::hresult_error& error) {
        spdlog::error("Set custom state Failed. {},file={}", winrt::to_string(error.message()), path);
    }
}

} // namespace

CustomStateThread::CustomStateThread() : ThreadInstance("Custom state") {}

void CustomStateThread::setState(const std::string& path, const CustomState& state)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        pendingStates[path] = state;
    }
    // The notify comes after the lock is released, so the woken thread does not block at once on
    // the mutex.
    condition.notify_all();
}

void CustomStateThread::stop()
{
    ThreadInstance::stop();
    std::lock_guard<std::mutex> lock(mutex);
    pendingStates.clear();
}

bool CustomStateThread::takeNextState(std::string& path, CustomState& state)
{
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return !pendingStates.empty() || stopRequested.load(); });
    if (stopRequested.load())
        return false;
    const auto first = pendingStates.begin();
    // Keys keep the caller's form, so "a/b" and "a\b" are separate entries and each of them gets
    // applied.
    path = toBackslashes(first->first);
    state = first->second;
    pendingStates.erase(first);
    return true;
}

void CustomStateThread::run()
{
    winrt::init_apartment(winrt::apartment_type::multi_threaded);
    while (!stopRequested.load()) {
        try {
            std::string path;
            CustomState state;
            if (!takeNextState(path, state))
                return;
            if (canTakeState(path))
                applyState(path, state);
        } catch (const winrt::hresult_error& error) {
            spdlog::error("Custom state thread crashed: {}", winrt::to_string(error.message()));
        } catch (const std::exception& error) {
            spdlog::error("Custom state thread crashed: {}", error.what());
        }
    }
}

/*
 * Loads the module with dlopen, looks up its two exports by name, and polls the module's shell log
 * until some text appears. The lookups happen once, in the constructor; when the load or either
 * lookup fails, the pointer stays null and loaded() is false.
 */
#include "tests/shell_tessary/TessaryModule.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/paths/PathMapping.h"
#include "tests/support/ToolPath.h"

namespace qmtest {

// RTLD_NOW resolves every symbol while loading, so a missing dependency fails here rather than at
// a later call.
TessaryModule::TessaryModule() : handle_(::dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (handle_ == nullptr)
        return;
    getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(handle_, kDllGetClassObjectName));
    canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(handle_, kDllCanUnloadNowName));
}

TessaryModule::~TessaryModule()
{
    if (handle_ != nullptr)
        ::dlclose(handle_);
}

std::string TessaryModule::path()
{
    return toolPath("Tessary.dll");
}

std::string shellLogWith(const std::string& text)
{
    const std::string path = standin::toLinuxPath(ansiToWide(getCppDataDir()) + L"\\Logs\\Brevan.Shell.log");
    // Up to 50 passes 100 ms apart, about five seconds at most. Each pass rereads the whole file,
    // because the log may have grown since the last pass.
    for (int i = 0; i < 50; ++i) {
        std::ifstream file(path);
        std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (content.find(text) != std::string::npos)
            return content;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Empty when the text never showed up in time.
    return {};
}

} // namespace qmtest

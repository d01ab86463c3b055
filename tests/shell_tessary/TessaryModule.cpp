#include "tests/shell_tessary/TessaryModule.h"

#include "tests/support/ToolPath.h"

namespace qmtest {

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

} // namespace qmtest

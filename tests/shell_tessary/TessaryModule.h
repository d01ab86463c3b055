// Tessary.dll loaded into the test process as Explorer loads it, with its two exports.
#pragma once

#include <string>

#include <dlfcn.h>

#include "platform/win32.h"
#include "shell/Tessary/TessaryClasses.h"

namespace qmtest {

using qm::shell::kContextMenuClass;
using qm::shell::kCopyHookClass;

class TessaryModule {
public:
    TessaryModule();
    ~TessaryModule();
    TessaryModule(const TessaryModule&) = delete;
    TessaryModule& operator=(const TessaryModule&) = delete;

    bool loaded() const { return getClassObject != nullptr && canUnloadNow != nullptr; }
    static std::string path();

    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;

private:
    void* handle_ = nullptr;
};

// The module's log, once it holds the text (it flushes once a second; the wait is bounded);
// empty when it never does.
std::string shellLogWith(const std::string& text);

} // namespace qmtest

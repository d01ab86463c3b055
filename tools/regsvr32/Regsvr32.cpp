// regsvr32.exe of the emulated machine: loads a server module named by its Windows path and
// calls its DllRegisterServer, or with /u its DllUnregisterServer.
//   regsvr32.exe [/s] [/u] <module>
// /s keeps the tool silent; otherwise one line tells the outcome. Exit codes: 0 done, 1 bad
// arguments, 3 the module does not load, 4 it lacks the export, 5 the export failed.
#include <cstdio>
#include <string>

#include <dlfcn.h>

#include "platform/win32.h"
#include "platform/paths/PathMapping.h"

namespace {

struct Request {
    bool silent = false;
    bool unregister = false;
    std::string module; // as given, UTF-8 Windows form
};

bool equalsOption(const std::string& argument, char letter)
{
    return argument.size() == 2 && (argument[0] == '/' || argument[0] == '-') &&
           (argument[1] == letter || argument[1] == letter - 'a' + 'A');
}

bool parse(int argc, char** argv, Request& request)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (equalsOption(argument, 's'))
            request.silent = true;
        else if (equalsOption(argument, 'u'))
            request.unregister = true;
        else if (request.module.empty() && !argument.empty() && argument[0] != '/')
            request.module = argument;
        else
            return false;
    }
    return !request.module.empty();
}

int finish(const Request& request, int code, const std::string& text)
{
    if (!request.silent)
        std::fprintf(code == 0 ? stdout : stderr, "%s\n", text.c_str());
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    Request request;
    if (!parse(argc, argv, request))
        return finish(request, 1, "Usage: regsvr32 [/s] [/u] <module>");
    const std::string path = standin::toLinuxPathUtf8(request.module);
    void* module = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return finish(request, 3, "The module \"" + request.module + "\" failed to load.");
    const char* exportName = request.unregister ? kDllUnregisterServerName : kDllRegisterServerName;
    auto entry = reinterpret_cast<LPFNREGISTERSERVER>(::dlsym(module, exportName));
    if (entry == nullptr) {
        ::dlclose(module);
        return finish(request, 4, "The entry point " + std::string(exportName) + " was not found in \"" +
                                      request.module + "\".");
    }
    const HRESULT result = entry();
    ::dlclose(module);
    if (FAILED(result)) {
        char code[16];
        std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(result));
        return finish(request, 5, "The call to " + std::string(exportName) + " failed with error code " + code + ".");
    }
    return finish(request, 0, std::string(exportName) + " in \"" + request.module + "\" succeeded.");
}

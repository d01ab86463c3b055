// Lumbra.dll loaded into the test process as the outer client loads it (RTLD_LOCAL), and
// unloaded again, which flushes its log.
#pragma once

#include <string>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace qmtest {

class LumbraLibrary {
public:
    LumbraLibrary();
    ~LumbraLibrary() { unload(); }
    LumbraLibrary(const LumbraLibrary&) = delete;
    LumbraLibrary& operator=(const LumbraLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    void unload();

    template <typename F>
    F* function(const char* name) const
    {
        void* symbol = handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F*>(symbol);
    }
    int call(const char* name, const char* argument) const { return function<int(const char*)>(name)(argument); }
    int call(const char* name) const { return function<int()>(name)(); }

    static std::string path();

private:
    void* handle_;
};

// The library's log file of the current machine (empty text when there is none).
std::string lumbraLogPath();
std::vector<std::string> lumbraLogLines();
// The text after "] " of the log lines: "[SDK] [info] text" -> "text" when the level matches.
std::vector<std::string> lumbraLogTexts(const std::string& level);
// Whether a line of that level has exactly the text.
bool lumbraLogged(const std::string& level, const std::string& text);

} // namespace qmtest

// A program for the shell-registration tests, started under the names they need:
//   hold <modules|-> <seconds>     loads the shared libraries (Linux paths separated by ';'; "-"
//                                  loads none), then sleeps
//   spawn <program> <seconds>      starts "<program> hold - <seconds>", then sleeps
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <spawn.h>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string mode = argv[1];
    if (mode == "hold") {
        const std::string modules = argv[2];
        for (size_t start = 0; modules != "-" && start <= modules.size();) {
            const size_t end = std::min(modules.find(';', start), modules.size());
            if (::dlopen(modules.substr(start, end - start).c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr)
                return 3;
            start = end + 1;
        }
    } else if (mode == "spawn") {
        char hold[] = "hold";
        char none[] = "-";
        char* childArgs[] = {argv[2], hold, none, argv[3], nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, argv[2], nullptr, nullptr, childArgs, environ) != 0)
            return 4;
    } else {
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[3])));
    return 0;
}

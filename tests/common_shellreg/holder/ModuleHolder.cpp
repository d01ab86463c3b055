// A program for the shell-registration tests, started under the names they need:
//   hold <module|-> <seconds>      loads the shared library (Linux path; "-" loads none), then sleeps
//   spawn <program> <seconds>      starts "<program> hold - <seconds>", then sleeps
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
        if (std::string(argv[2]) != "-" && ::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL) == nullptr)
            return 3;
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

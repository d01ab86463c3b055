// A program for process tests:
//   sleep <seconds>        sleeps (at most the given time)
//   args <a> <b> ...       writes each argument as "[a]" on a line of its own
//   out <text> <text>      writes the first text to standard output, the second to standard error
//   fill <bytes>           writes that many 'x' to standard output
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    if (mode == "sleep" && argc > 2) {
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    } else if (mode == "args") {
        for (int i = 2; i < argc; ++i)
            std::printf("[%s]\n", argv[i]);
    } else if (mode == "out" && argc > 3) {
        std::fputs(argv[2], stdout);
        std::fflush(stdout);
        std::fputs(argv[3], stderr);
    } else if (mode == "fill" && argc > 2) {
        const std::string bytes(static_cast<size_t>(std::atol(argv[2])), 'x');
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    } else {
        return 2;
    }
    return 0;
}

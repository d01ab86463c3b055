// Stands for the outer client's main program "Halvory.exe" in tests of the launcher: appends
// one JSON line per start (its program, working folder and arguments) to the file named by
// QM_OUTER_CLIENT_LOG, then stays alive for QM_OUTER_CLIENT_STAY_MS milliseconds if set.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <limits.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

int main(int argc, char** argv)
{
    char buffer[PATH_MAX] = {};
    nlohmann::json start;
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    start["exe"] = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
    start["cwd"] = getcwd(buffer, sizeof(buffer)) != nullptr ? std::string(buffer) : std::string();
    start["args"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i)
        start["args"].push_back(argv[i]);
    start["pid"] = getpid();
    if (const char* log = std::getenv("QM_OUTER_CLIENT_LOG")) {
        std::ofstream out(log, std::ios::app);
        out << start.dump() << "\n";
    }
    if (const char* stay = std::getenv("QM_OUTER_CLIENT_STAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(stay)));
    return 0;
}

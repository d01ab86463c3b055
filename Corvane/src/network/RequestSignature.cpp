/*
 * Builds request signatures from a time, a random number, the signed path, the platform, the
 * version and the salt. The time and random fields come from replaceable sources guarded by a
 * mutex.
 */
#include "Corvane/src/network/RequestSignature.h"

#include <chrono>
#include <mutex>
#include <random>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/digest/Md5.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/LoginValues.h"

namespace {

std::mutex sourcesMutex;
qm::SignatureSources sources;

std::int64_t systemSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A generator per thread, each seeded from the system, so no two runs draw the same fields.
int systemRandom()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 32767)(generator);
}

qm::SignatureSources currentSources()
{
    std::lock_guard<std::mutex> lock(sourcesMutex);
    return sources;
}

} // namespace

namespace qm {

void setSignatureSources(SignatureSources replacement)
{
    std::lock_guard<std::mutex> lock(sourcesMutex);
    sources = std::move(replacement);
}

std::string NetworkManager::makeAuthKey(const char* path)
{
    // The sources are copied under the lock, so a concurrent replacement cannot change them midway
    // through one signature.
    const SignatureSources fixed = currentSources();
    const std::string time = std::to_string(fixed.clock ? fixed.clock() : systemSeconds());
    const std::string random = std::to_string(fixed.random ? fixed.random() : systemRandom());
    const std::string input = time + "|" + random + "|" + path + "|" + LoginValues::platform + "|"
        + LoginValues::version + "|" + kSignatureSalt.value();
    // The time and random fields appear in clear ahead of the digest, e.g. "100-7-" followed by
    // the md5 hex of "100|7|path|platform|version|salt".
    return time + "-" + random + "-" + Md5(input).hexdigest();
}

} // namespace qm

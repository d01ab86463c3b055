/*
 * Keeps the service records as one JSON object in the machine root and appends requests to a
 * JSON-lines journal. Reads and changes of the records hold an exclusive flock on a separate lock
 * file for their whole duration, so a change reads, edits and writes with no other process in
 * between. putServiceRecord is simply a change that sets one entry. The journal takes no lock and
 * relies on a single O_APPEND write per line.
 */
#include "platform/services/ServiceRecords.h"

#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/machine/MachineRoot.h"

namespace standin {
namespace {

constexpr const char* kRecords = "services.json";
constexpr const char* kJournal = "services-journal.jsonl";

// An exclusive lock on the records for the life of the object.
class RecordsLock {
public:
    // If the lock file cannot be opened, fd_ stays negative and held() is false;
    // changeServiceRecords then fails without touching the records.
    RecordsLock() : fd_(::open(machineFile("services.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~RecordsLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }
    RecordsLock(const RecordsLock&) = delete;
    RecordsLock& operator=(const RecordsLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// Only ASCII letters are lowered; other bytes, such as UTF-8 sequences, stay as they are.
std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

bool changeServiceRecords(const std::function<bool(nlohmann::json& services)>& change)
{
    RecordsLock lock;
    if (!lock.held())
        return false;
    nlohmann::json services = readMachineJson(kRecords);
    // Missing or non-object content counts as no records.
    if (!services.is_object())
        services = nlohmann::json::object();
    // A change that returns false writes nothing and still counts as success.
    if (!change(services))
        return true;
    return writeMachineJson(kRecords, services);
}

nlohmann::json readServiceRecords()
{
    RecordsLock lock;
    nlohmann::json services = readMachineJson(kRecords);
    return services.is_object() ? services : nlohmann::json::object();
}

bool putServiceRecord(const std::string& name, const nlohmann::json& record)
{
    return changeServiceRecords([&](nlohmann::json& services) {
        services[name] = record;
        return true;
    });
}

std::string findServiceName(const nlohmann::json& services, const std::string& name)
{
    const std::string wanted = lower(name);
    // The first key that matches, in the object's order, wins.
    for (auto it = services.begin(); it != services.end(); ++it)
        if (lower(it.key()) == wanted)
            return it.key();
    return {};
}

void journalServiceRequest(const nlohmann::json& entry)
{
    const std::string line = entry.dump() + "\n";
    const int fd = ::open(machineFile(kJournal).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, line.data(), line.size()); // one write: lines never interleave
    (void)written;
    ::close(fd);
}

std::vector<nlohmann::json> readServiceJournal()
{
    std::vector<nlohmann::json> entries;
    std::ifstream in(machineFile(kJournal));
    std::string line;
    while (std::getline(in, line)) {
        // Parsed without exceptions; lines that do not parse are skipped.
        nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_discarded())
            entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace standin

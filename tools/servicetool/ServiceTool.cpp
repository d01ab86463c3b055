// servicetool: seeds and shows the service records of the machine root ($QM_MACHINE_ROOT).
//
//   servicetool put NAME JSON   set a service's record (see platform/services/ServiceRecords.h)
//   servicetool show [NAME]     print every record, or one, as JSON
//   servicetool journal         print the journal of requests, one JSON object a line
//
// Exit code 0 on success, 1 when the records cannot be written or a service is unknown, 2 for
// a wrong command line or a record that is not a JSON object.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/services/ServiceRecords.h"

namespace {

int usage()
{
    std::fputs("usage: servicetool put NAME JSON | show [NAME] | journal\n", stderr);
    return 2;
}

int put(const std::string& name, const std::string& text)
{
    const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
    if (record.is_discarded() || !record.is_object())
        return usage();
    if (!standin::putServiceRecord(name, record)) {
        std::fputs("servicetool: the records could not be written\n", stderr);
        return 1;
    }
    return 0;
}

int show(int argc, char** argv)
{
    const nlohmann::json records = standin::readServiceRecords();
    if (argc == 2) {
        std::cout << records.dump(2) << "\n";
        return 0;
    }
    const std::string name = standin::findServiceName(records, argv[2]);
    if (name.empty()) {
        std::fprintf(stderr, "servicetool: no service %s\n", argv[2]);
        return 1;
    }
    std::cout << records[name].dump(2) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "put" && argc == 4)
        return put(argv[2], argv[3]);
    if (command == "show" && argc <= 3)
        return show(argc, argv);
    if (command == "journal" && argc == 2) {
        for (const auto& entry : standin::readServiceJournal())
            std::cout << entry.dump() << "\n";
        return 0;
    }
    return usage();
}

// The outer client's two configuration databases (hostConfig, electronConfig) and its values
// under the product key of the registry. The library moves text only.
#include <cstdlib>
#include <cstring>
#include <string>

#include <spdlog/spdlog.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/SecretMask.h"
#include "sdk/config/ValueBatch.h"
#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LoggableJson.h"
#include "sdk/lumbra/LumbraExports.h"
#include "sdk/lumbra/SdkState.h"

using qm::sdk::logEntry;
using qm::sdk::text;

namespace {

char* dupText(const std::string& value)
{
    // The copy comes from strdup, so it is malloc memory for the caller to free; an empty value
    // gives an empty string rather than null.
    return ::strdup(value.c_str());
}

// The entry line of a key/value write: a secret key's value shows as "***".
void logKeyValueEntry(const char* name, const char* key, const char* value)
{
    // Masking is decided from the key, so only the logged line hides a secret value; the stored
    // value is the one passed in.
    const std::string shown = qm::db::loggableValue(text(key), text(value));
    logEntry(name, {key, shown.c_str()});
}

} // namespace

int setHostConfigToDB(const char* key, const char* value)
{
    logKeyValueEntry("setHostConfigToDB", key, value);
    // 0 when the store reports success, -1 otherwise.
    return setHostConfigValue(text(key), text(value), qm::sdk::hostConfigDbPath()) ? 0 : -1;
}

char* getHostConfigFromDB(const char* key)
{
    logEntry("getHostConfigFromDB", {key});
    return dupText(getHostConfigValue(text(key), qm::sdk::hostConfigDbPath()));
}

int setBatchValueToDB(const char* jsonArray)
{
    // The batch is logged in its loggable form before parsing, so even a text that does not parse
    // leaves an entry line.
    qm::sdk::logEntryWithTail("setBatchValueToDB", " | " + qm::sdk::loggableJson(text(jsonArray)));
    // The database path is read once and captured by reference for every element.
    const std::string path = qm::sdk::electronDbPath();
    qm::sdk::forEachBatchValue(text(jsonArray), [&path](const std::string& key, const std::string& value) {
        setElectronConfigValue(key, value, path);
    });
    // 0 in every case: neither a text that does not parse nor a failed store of an element shows
    // in the result.
    return 0;
}

int setValueToDB(const char* key, const char* value)
{
    logKeyValueEntry("setValueToDB", key, value);
    return setElectronConfigValue(text(key), text(value), qm::sdk::electronDbPath()) ? 0 : -1;
}

char* getValueFromDB(const char* key)
{
    logEntry("getValueFromDB", {key});
    return dupText(getElectronConfigValue(text(key), qm::sdk::electronDbPath()));
}

char* loadAllValueFromDB()
{
    logEntry("loadAllValueFromDB");
    // All values come back from the store as one text, copied for the caller like the single
    // reads.
    return dupText(getAllElectronConfigValues(qm::sdk::electronDbPath()));
}

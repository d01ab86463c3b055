/*
 * Tests the library's shell extension and This PC exports. The helpers lay out the outer client's
 * shipped Tessary.dll under C:\App, an installed copy under the common app data folder and a
 * TessaryInfo JSON record in the machine environment key; each is left out when given empty text.
 * needInstallShellExtension is checked case by case, each case on a fresh machine and library,
 * against the decision line it logs. The install request is checked at the maintenance service.
 * showMyComputer and hideMyComputer are checked against the registry values they write and remove
 * and the shell notifications they send.
 */
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/paths/PathMapping.h"
#include "platform/shelllog/ShellEventLog.h"
#include "tests/doubles/MaintenanceService/MaintenanceDouble.h"
#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/TestElf.h"
#include "tests/support/TestMachine.h"

namespace {

const std::wstring kEnvironment = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const std::wstring kThisPcClass = L"Software\\Classes\\CLSID\\{D5BE1ADA-C1D3-4DF9-9317-95D61C28F6FA}";
const std::wstring kThisPcNameSpace =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\"
    L"{D5BE1ADA-C1D3-4DF9-9317-95D61C28F6FA}";

// The outer client installed at C:\App with the shipped extension of that version (none when
// empty).
void shipExtension(const qmtest::TestMachine& machine, const std::string& version)
{
    // The Halvory value names the client's executable, and the shipped file is looked for in
    // dependent-file beside it, as the not-found line shows.
    setRegValue(HKEY_LOCAL_MACHINE, kEnvironment, L"Halvory", REG_SZ, std::wstring(L"C:\\App\\Halvory.exe"));
    if (!version.empty())
        qmtest::TestMachine::writeFile(machine.driveC() + "/App/dependent-file/Tessary.dll",
                                       qmtest::versionedLibrary(version));
}

void installExtension(const std::string& version)
{
    // The installed copy sits in OmbrixBrevan\shellext under the common app data folder, written
    // through its Linux path on the test machine.
    if (!version.empty())
        qmtest::TestMachine::writeFile(
            standin::toLinuxPath(getCommonAppDataPath() + L"\\OmbrixBrevan\\shellext\\Tessary.dll"),
            qmtest::versionedLibrary(version));
}

void registerRecord(const std::string& record)
{
    if (!record.empty())
        setRegValue(HKEY_LOCAL_MACHINE, kEnvironment, L"TessaryInfo", REG_SZ, utf8ToWide(record));
}

// The library's log lines of every level, in order, once it is unloaded.
std::vector<std::string> logTexts(qmtest::LumbraLibrary& library)
{
    // The log is read only after unloading. Each line keeps just the text after its level tag, and
    // lines without a tag are dropped.
    library.unload();
    std::vector<std::string> texts;
    for (const std::string& line : qmtest::lumbraLogLines()) {
        std::smatch level;
        if (std::regex_search(line, level, std::regex(R"(\[(info|warning|error)\] )")))
            texts.push_back(level.suffix());
    }
    return texts;
}

bool has(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class SdkExplorer : public qmtest::MachineTest {
protected:
    bool needInstall() const { return library_.function<bool()>("needInstallShellExtension")(); }

    qmtest::LumbraLibrary library_;
};

// Each case on a machine and a library of its own.
using SdkExplorerVersions = qmtest::MachineTest;

TEST_F(SdkExplorerVersions, NeedInstallComparesShippedAndInstalledVersions)
{
    struct Case {
        const char* source;    // "" no shipped file
        const char* record;    // TessaryInfo, "" none
        const char* installed; // installed file's version, "" none
        bool need;
        const char* line;
    };
    // Versions are compared as versions, so 1.2 and 1.2.0 count as equal without a reinstall. Only
    // exactly matching texts, such as "abc", go on to the PID check, where a missing or zero
    // pidAfter means reinstall. A record counts only as a JSON object with a string version;
    // otherwise the installed file's version is used. With no shipped file, nothing is needed.
    const Case cases[] = {
        {"1.2.0.1", "", "1.2.0.0", true, "Source version (1.2.0.1) is newer than installed version (1.2.0.0), need install"},
        {"1.2", "", "1.2.0", false, "Source version (1.2) is not newer than installed version (1.2.0), no need to install"},
        {" 1.3 ", R"({"version":"1.3","pidBefore":4,"pidAfter":9})", "", false,
         "Source version ( 1.3 ) is not newer than installed version (1.3), no need to install"},
        {"1.3", R"({"version":"1.3","pidBefore":4,"pidAfter":0})", "", true, "Version matches but PIDs incomplete, need reinstall"},
        {"1.3", R"({"version":"1.3","pidBefore":4})", "", true, "Version matches but PIDs incomplete, need reinstall"},
        {"1.3", R"({"version":1.5,"pidBefore":4,"pidAfter":"9"})", "1.4", false,
         "Source version (1.3) is not newer than installed version (1.4), no need to install"},
        {"1.3", "not json", "1.2", true, "Source version (1.3) is newer than installed version (1.2), need install"},
        {"1.3", "[1,2]", "", true, "Installed version not found, need install"},
        {"1.3", "", "", true, "Installed version not found, need install"},
        {"abc", "", "abc", true, "Version matches but PIDs incomplete, need reinstall"},
        {"", "", "1.0", false, "Source Tessary.dll not found: C:\\App\\dependent-file\\Tessary.dll"},
    };
    for (const Case& c : cases) {
        // A fresh machine per case keeps one case's registry values and files out of the next.
        qmtest::TestMachine fresh;
        qmtest::LumbraLibrary library;
        shipExtension(fresh, c.source);
        registerRecord(c.record);
        installExtension(c.installed);
        EXPECT_EQ(library.function<bool()>("needInstallShellExtension")(), c.need) << c.source << " " << c.record;
        const auto texts = logTexts(library);
        EXPECT_TRUE(has(texts, c.line)) << c.source << " " << c.record << "\n" << ::testing::PrintToString(texts);
    }
}

TEST_F(SdkExplorer, NeedInstallLogsWhatItFound)
{
    shipExtension(machine, "2.0");
    registerRecord(R"({"version":"1.9","pidBefore":4,"pidAfter":9})");
    EXPECT_TRUE(needInstall());
    // The entry line comes first, then what was found, in order: the shipped version, the raw
    // record, the installed version (here taken from the record, with no installed file), the PID
    // summary and the decision.
    const std::vector<std::string> expected = {
        "bool __cdecl needInstallShellExtension(void)",
        "Source Tessary.dll ProductVersion: 2.0",
        R"(Registered Tessary info: {"version":"1.9","pidBefore":4,"pidAfter":9})",
        "Installed Tessary.dll ProductVersion: 1.9",
        "Registered PIDs - Before: 4, After: 9, Complete: true",
        "Source version (2.0) is newer than installed version (1.9), need install",
    };
    EXPECT_EQ(logTexts(library_), expected);
}

TEST_F(SdkExplorer, NothingToInstallFrom)
{
    // Without the Halvory value the install folder is unknown. A shipped file that is not a
    // library has no ProductVersion; both cases give false.
    EXPECT_FALSE(needInstall()); // no install folder
    shipExtension(machine, "");
    qmtest::TestMachine::writeFile(machine.driveC() + "/App/dependent-file/Tessary.dll", "not a library");
    EXPECT_FALSE(needInstall());
    const auto texts = logTexts(library_);
    EXPECT_TRUE(has(texts, "Failed to get app install path"));
    EXPECT_TRUE(has(texts, "Failed to get ProductVersion for source file: C:\\App\\dependent-file\\Tessary.dll"));
}

TEST_F(SdkExplorer, InstallRequestReachesTheService)
{
    // With no service the request returns false and logs a failure. With the service it returns
    // true, and the service receives exactly one InstallShellExt line.
    EXPECT_FALSE(library_.function<bool()>("installShellExtension")());
    {
        qmtest::MaintenanceDouble service;
        ASSERT_TRUE(service.serving());
        EXPECT_TRUE(library_.function<bool()>("installShellExtension")());
        for (int i = 0; i < 500 && qmtest::MaintenanceDouble::messages().empty(); ++i)
            Sleep(10);
        EXPECT_EQ(qmtest::MaintenanceDouble::messages(), std::vector<std::string>{"InstallShellExt\n"});
    }
    const auto texts = logTexts(library_);
    EXPECT_TRUE(has(texts, "Failed to send install shell extension message"));
    EXPECT_TRUE(has(texts, "Install shell extension message sent successfully"));
}

TEST_F(SdkExplorer, ThisPcEntryShownAndHidden)
{
    using Show = int(const char*, const char*);
    // With empty arguments the entry is named Trovik and gets fixed tip, author and tile texts, an
    // instance CLSID and a non-empty default icon. A later call's first argument renames it.
    EXPECT_EQ(library_.function<Show>("showMyComputer")("", ""), 0);
    struct Expected {
        std::wstring key;
        std::wstring name;
        std::wstring text;
    };
    const Expected values[] = {
        {kThisPcClass, L"", L"Trovik"},
        {kThisPcClass, L"InfoTip", L"从这里进入Trovik"},
        {kThisPcClass, L"System.ItemAuthors", L"双击进入Trovik"},
        {kThisPcClass, L"TileInfo", L"prop:System.ItemAuthors"},
        {kThisPcClass + L"\\Instance", L"CLSID", L"{0AFACED1-E828-11D1-9187-B532F1E9575D}"},
        {kThisPcNameSpace, L"", L"Trovik"},
    };
    for (const Expected& value : values)
        EXPECT_EQ(getRegValueText(HKEY_CURRENT_USER, value.key, value.name).text, value.text) << value.name;
    EXPECT_NE(getRegValueText(HKEY_CURRENT_USER, kThisPcClass + L"\\DefaultIcon", L"").text, L"");
    EXPECT_EQ(library_.function<Show>("showMyComputer")("My Drive", nullptr), 0);
    EXPECT_EQ(getRegValueText(HKEY_CURRENT_USER, kThisPcNameSpace, L"").text, L"My Drive");

    // Hiding removes both keys. A second hide finds nothing, returns -1, and its failed Clsid
    // unregister is the last log line.
    EXPECT_EQ(library_.call("hideMyComputer"), 0);
    EXPECT_FALSE(regKeyExists(HKEY_CURRENT_USER, kThisPcClass));
    EXPECT_FALSE(regKeyExists(HKEY_CURRENT_USER, kThisPcNameSpace));
    EXPECT_EQ(library_.call("hideMyComputer"), -1);

    // Counts SHChangeNotify events whose first item is that shell folder text; each match adds the
    // bool as 1.
    int thisPcEvents = 0;
    for (const nlohmann::json& event : standin::readShellEvents())
        thisPcEvents += event.value("event", "") == "SHChangeNotify" &&
                        event.value("item1", "") == "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
    EXPECT_EQ(thisPcEvents, 3); // two shows and one hide; the failed hide tells nobody
    const auto texts = logTexts(library_);
    EXPECT_TRUE(has(texts, "Register MyComputer Clsid succeed."));
    EXPECT_TRUE(has(texts, "Register MyComputer NameSpace succeed."));
    EXPECT_TRUE(has(texts, "Unregister MyComputer NameSpace succeed."));
    EXPECT_EQ(texts.back(), "Unregister MyComputer Clsid failed.");
}

} // namespace

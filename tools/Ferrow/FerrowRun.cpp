/*
 * Runs the service control program. A process outside the Administrators group relaunches its own
 * executable through the "runas" verb with the same words after the program name, then waits for
 * that copy. An elevated process splits the words, decodes the second word as a Base64 JSON
 * payload, and asks one ServiceControl to start or stop each named service, as the first word
 * says. Every elevated path ends with 0; only the relaunch path passes on another code.
 */
#include "tools/Ferrow/FerrowRun.h"

#include <exception>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/BoundedJson.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"
#include "sdk/base64/Base64.h"
#include "tools/Ferrow/CommandWords.h"
#include "tools/Ferrow/ServiceControl.h"

namespace qm {
namespace {

void printUsage()
{
    spdlog::error("Incorrect number of arguments\n\n");
}

nlohmann::json parseCommandJson(const std::string& text)
{
    return qm::parseJson(text);
}

std::string lower(std::string text)
{
    // Only ASCII letters are folded, which is enough to compare with "start" and "stop".
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct Payload {
    std::vector<std::string> services;
    std::string args;
};

// False (with the error logged) when the payload is not Base64 of a JSON object with both
// members of their types.
bool decodePayload(const std::wstring& word, Payload& payload)
{
    std::string json;
    try {
        // When parsing fails, json holds the decoded text for the error log. It stays empty when
        // the Base64 decoding itself throws. A missing member or one of the wrong type throws from
        // at() or get().
        json = decodeBase64(wideToUtf8(word));
        const nlohmann::json document = parseCommandJson(json);
        payload.services = document.at("serviceNameList").get<std::vector<std::string>>();
        payload.args = document.at("args").get<std::string>();
        return true;
    } catch (const std::exception& error) {
        spdlog::error("json error: {}, command: {}", error.what(), json);
        return false;
    }
}

int relaunchElevated(const std::wstring& commandLine)
{
    // Only the text after the program name is forwarded. An empty remainder is a usage error, code
    // 1, and nothing is launched.
    const std::wstring parameters = textAfterProgramName(commandLine);
    if (parameters.empty()) {
        printUsage();
        return 1;
    }
    wchar_t self[MAX_PATH] = {};
    // The copy runs this same executable. SEE_MASK_NOCLOSEPROCESS returns its process handle, so
    // the exit code can be read.
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NO_CONSOLE;
    info.lpVerb = L"runas";
    info.lpFile = self;
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr) {
        const DWORD error = GetLastError();
        spdlog::info("exec failed, error code: {}, {}", error, lastErrorText(error));
        return 5;
    }
    // Blocks with no time limit until the elevated copy ends.
    WaitForSingleObject(info.hProcess, INFINITE);
    // Starting at 5 means a failed GetExitCodeProcess still reports failure.
    DWORD exitCode = 5;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);
    return static_cast<int>(exitCode);
}

} // namespace

bool runsElevated()
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    // Builds the SID of the built-in Administrators group. CheckTokenMembership with a null token
    // then tests the calling thread's token.
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins))
        return false;
    BOOL member = FALSE;
    const BOOL asked = CheckTokenMembership(nullptr, admins, &member);
    // The SID is freed before the result is returned, whether or not the check succeeded.
    FreeSid(admins);
    return asked && member;
}

int runElevated(const std::wstring& arguments)
{
    // Splits at single blanks, then rejoins quoted words. words[0] is the command and words[1] the
    // payload; further words are only logged.
    const std::vector<std::wstring> words = mergeQuotedArgs(splitString(arguments, L' '));
    for (const std::wstring& word : words)
        spdlog::info("参数: {}", wideToUtf8(word));
    // A missing payload is logged as a usage error but still exits with 0.
    if (words.size() < 2) {
        printUsage();
        return 0;
    }
    Payload payload;
    if (!decodePayload(words[1], payload))
        return 0;
    ServiceControl control(utf8ToWide(payload.args));
    const std::string command = lower(wideToUtf8(words[0]));
    // The command is checked after decoding, so a bad payload is reported before an unknown
    // command.
    if (command != "start" && command != "stop") {
        spdlog::warn("Unknown command ({})", wideToUtf8(words[0]));
        return 0;
    }
    for (const std::string& name : payload.services) {
        // The result code of startService is not used; stopService reports only by printing.
        if (command == "start")
            control.startService(name);
        else
            control.stopService(name);
    }
    return 0;
}

int runServiceControl(const std::wstring& commandLine)
{
    // The unelevated process never reads the payload. The relaunched copy runs this function again
    // and, once elevated, takes the other path.
    if (!runsElevated())
        return relaunchElevated(commandLine);
    std::wstring arguments = textAfterProgramName(commandLine);
    // Strips the blanks and tabs that textAfterProgramName leaves in front. Text made only of
    // blanks is erased whole.
    arguments.erase(0, arguments.find_first_not_of(L" \t") == std::wstring::npos ? arguments.size()
                                                                                  : arguments.find_first_not_of(L" \t"));
    return runElevated(arguments);
}

} // namespace qm

// The service control program's run: not elevated, it starts an elevated copy of itself with
// the same words through "runas" and ends with that copy's exit code (5 when it could not
// start); elevated, it starts or stops the services its payload names.
//
// Command line after the program name: "start" or "stop" (any letter case), then the Base64
// text of a JSON object {"args": string, "serviceNameList": [names]}. Only the product's two
// services are handled.
#pragma once

#include <string>

namespace qm {

int runServiceControl(const std::wstring& commandLine);
// The elevated copy's work on the text after the program name; always 0.
int runElevated(const std::wstring& arguments);
// A membership test that fails counts as not elevated.
bool runsElevated();

} // namespace qm

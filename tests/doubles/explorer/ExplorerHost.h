// Explorer's side of the extension modules: each sub-command creates the class through the
// registry (CoCreateInstance), calls it as Explorer would and prints one JSON object per line,
// then the module's DllCanUnloadNow answer and the task-memory balance.
//
//   copyhook OPERATION SOURCE DEST   the copy hook's verdict ("result")
//   menu SELECTION                   Initialize's and QueryContextMenu's answers ("initialize",
//                                    "hresult") and the menu ("menu", with bitmap sizes)
//   invoke SELECTION VERB            after the menu, InvokeCommand's answer ("hresult"); VERB is
//                                    an offset, or "w:" and a wide verb string
//   command CLSID PATHS PICK         the newer context menu: the root's and each sub-command's
//                                    title, icon, state and flags, then the sub-command at
//                                    index PICK invoked (-1: none); PATHS joined by '|'
//                                    ("root", "enumResult", "subCommands", "invoke")
//
// SELECTION: paths separated by "|". Before the sub-command, --no-gdiplus leaves GDI+ stopped
// (Explorer runs it, so it is started otherwise).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qmtest {

// The process's exit code: 0 when the sub-command ran, 2 for a usage error.
int runExplorerHost(std::vector<std::string> arguments, std::ostream& out);

} // namespace qmtest

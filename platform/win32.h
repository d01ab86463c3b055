// The Windows interfaces of the system, as this project's stand-in provides them on Linux.
// Include this where Windows code would include the system headers.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/base/WinError.h"
#include "platform/base/LastError.h"
#include "platform/base/ErrorMessages.h"
#include "platform/base/Handles.h"
#include "platform/text/CodePages.h"
#include "platform/shell/KnownFolders.h"
#include "platform/paths/ShellPaths.h"
#include "platform/paths/FullPaths.h"
#include "platform/module/ModuleFile.h"
#include "platform/version/VersionInfo.h"

// The library's own log: a rotating file logger named "SDK" on the roaming application data's
// "Halvory\CPP\Logs\Lumbra.log", made the default logger of the library's own logging
// registry (the host's logger is not touched) when the library is loaded. Closing it leaves a
// default logger that writes nothing, so later exports still run.
#pragma once

namespace qm::sdk {

// Runs once when the library is loaded. A failure is written to standard output as
// "Log init failed: <reason>"; the library then runs without a log.
void initSdkLogger();
// Flushes and releases every logger and stops the periodic flush.
void closeSdkLog();

} // namespace qm::sdk

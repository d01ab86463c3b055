// What the stand-in and the filter program say on the filter's socket: one byte (the operation)
// with the file's descriptor attached, one byte back (with a descriptor attached for a transfer).
#pragma once

namespace standin {

inline constexpr const char* kFilterLockName = "filter.lock";
inline constexpr const char* kFilterSocketName = "filter.sock";
inline constexpr const char* kFilterStateName = "state.json";
inline constexpr const char* kFilterLogName = "filter.log";

inline constexpr char kFilterMark = 'M';
inline constexpr char kFilterUnmark = 'U';
// Asks for a descriptor of the file (sent open for reading and writing) whose writes raise no
// access events; the answer kFilterDone carries it.
inline constexpr char kFilterTransfer = 'T';
inline constexpr char kFilterDone = '1';
inline constexpr char kFilterFailed = '0';

// How long a side waits for the other's byte.
inline constexpr int kFilterReplySeconds = 5;

} // namespace standin

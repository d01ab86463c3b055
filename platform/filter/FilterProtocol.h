// What the stand-in and the filter program say on the filter's socket: one byte (the operation)
// with the file's descriptor attached, one byte back.
#pragma once

namespace standin {

inline constexpr const char* kFilterLockName = "filter.lock";
inline constexpr const char* kFilterSocketName = "filter.sock";
inline constexpr const char* kFilterStateName = "state.json";
inline constexpr const char* kFilterLogName = "filter.log";

inline constexpr char kFilterMark = 'M';
inline constexpr char kFilterUnmark = 'U';
inline constexpr char kFilterDone = '1';
inline constexpr char kFilterFailed = '0';

// How long a side waits for the other's byte.
inline constexpr int kFilterReplySeconds = 5;

} // namespace standin

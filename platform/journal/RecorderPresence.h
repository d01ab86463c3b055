// How the stand-in finds the machine's journal recorder and waits for it. A running recorder
// holds a lock on "journal/recorder.lock" in the machine root; a file created in
// "journal/flush" is removed by it once every change made before the file appeared is in the
// journals, so a program that reads a journal right after a change sees the change. The flush
// file's own event comes after those of every change made before it, so its removal tells
// exactly what the recorder has handled, however busy the machine is.
#pragma once

#include <string>

namespace standin {

// Whether a recorder runs for this machine root.
bool recorderRuns();
// Returns at once when no recorder runs, else once the recorder has journaled every change
// made before the call. False (one log line) when it did not within kRecorderWaitMs.
bool waitForRecorder();
inline constexpr int kRecorderWaitMs = 20000;

// For the recorder: the lock it holds while it runs (a descriptor, or -1 when another recorder
// holds it or the file cannot be opened), and the folder of the flush files.
int takeRecorderLock();
std::string recorderFlushFolder();

} // namespace standin

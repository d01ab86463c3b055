// How the stand-in finds the machine's journal recorder and waits for it. A running recorder
// holds a lock on "journal/recorder.lock" in the machine root; a file created in
// "journal/flush" is removed by it once every change made before the file appeared is in the
// journals, so a program that reads a journal right after a change sees the change.
#pragma once

#include <ctime>
#include <string>

namespace standin {

// Whether a recorder runs for this machine root.
bool recorderRuns();
// Returns at once when no recorder runs, else once the recorder has journaled every change
// made before the call. False (one log line) when it did not within kRecorderWaitMs.
bool waitForRecorder();
inline constexpr int kRecorderWaitMs = 20000;

// Makes sure the recorder has handled the events of every change an item had up to `changed`
// (its change time): at once when the recorder's stamp says it read its queue empty well after
// that or no recorder runs, else through waitForRecorder. True when it had to wait.
bool waitUntilRecorderHeard(const timespec& changed);

// For the recorder: the lock it holds while it runs (a descriptor, or -1 when another recorder
// holds it or the file cannot be opened), and the folder of the flush files.
int takeRecorderLock();
std::string recorderFlushFolder();
// The file whose write time the recorder sets, after each read that found its queue empty, to a
// time by which every change made before it had been handled (a margin below the read's start).
std::string recorderStampPath();

} // namespace standin

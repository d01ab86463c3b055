// A small provider in the test process and a machine with one registered sync root.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/Handles.h"
#include "platform/cloudfiles/CfApi.h"
#include "platform/files/FileApi.h"
#include "tests/support/TestMachine.h"

namespace cftest {

// Serve: whole blocks, then the rest. FailRange: one block, then failStatus. Slow: blocks
// slowGapMs apart. Overshoot: every range a whole block, the last one reaching past the end.
enum class Answer { Serve, FailRange, WaitForCancel, Never, ServeTwice, Slow, Overshoot };

// What the provider does and what it saw; callbacks are plain functions, so it is one object.
struct Provider {
    std::mutex mutex;
    std::condition_variable changed;
    Answer answer = Answer::Serve;
    std::map<std::wstring, Answer> answers;  // by NormalizedPath, before answer
    NTSTATUS failStatus = STATUS_UNSUCCESSFUL;
    int slowGapMs = 100;
    std::map<std::wstring, std::string> contents;  // by NormalizedPath
    std::vector<std::pair<LONGLONG, LONGLONG>> progress;
    std::vector<std::wstring> listed;
    std::vector<HRESULT> executeResults;
    std::vector<std::thread::id> callbackThreads;
    std::vector<DWORD> cancelFlags;
    int fetches = 0;
    bool firstChunkSent = false;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};

    static Provider& instance();
    void reset();
    void note(const std::function<void()>& change);
    bool waitFor(const std::function<bool()>& condition, int milliseconds = 3000);
};

extern const CF_CALLBACK_REGISTRATION kCallbacks[];

class CloudTest : public qmtest::MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::wstring rootPath() const { return L"C:\\Users\\u\\Sync"; }
    std::string rootLinux() const { return machine.driveC() + "/Users/u/Sync"; }
    HRESULT registerRoot(const std::wstring& path, CF_REGISTER_FLAGS flags = CF_REGISTER_FLAG_UPDATE);
    HRESULT connect();
    // Creates a file placeholder (dehydrated, in sync) with identity id and the provider's content.
    HRESULT createFile(const std::wstring& folder, const std::wstring& name, const std::string& content, LONGLONG id);
    HRESULT createFolder(const std::wstring& folder, const std::wstring& name, LONGLONG id, bool onDemand);
    HANDLE open(const std::wstring& path);
    CF_PLACEHOLDER_BASIC_INFO* info(const std::wstring& path, std::vector<BYTE>& buffer, HRESULT* result = nullptr);
    HRESULT hydrate(const std::wstring& path);
    HRESULT dehydrate(const std::wstring& path);
    HRESULT setPin(const std::wstring& path, CF_PIN_STATE pin);

    CF_CONNECTION_KEY key_{};
    bool connected_ = false;
};

LARGE_INTEGER large(LONGLONG value);
// Letters that differ from block to block, so a misplaced block shows.
std::string pattern(size_t size);

} // namespace cftest

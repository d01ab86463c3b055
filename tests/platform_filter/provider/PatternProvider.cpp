// A provider of the emulated machine in a process of its own, for tests that kill it: connects
// to the sync root given and serves each file as the letters of cftest::pattern of its size,
// one 4 KiB block every gap milliseconds, until it is killed.
// qm_pattern_provider <sync root> <gap ms>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/cloudfiles/CfApi.h"
#include "platform/text/CodePages.h"

namespace {

constexpr LONGLONG kBlock = 4096;
int gapMs = 0;

// The bytes of cftest::pattern at [offset, offset + length).
std::string patternAt(LONGLONG offset, LONGLONG length)
{
    std::string bytes(static_cast<size_t>(length), '\0');
    for (LONGLONG i = 0; i < length; ++i) {
        const auto at = static_cast<unsigned long long>(offset + i);
        bytes[static_cast<size_t>(i)] = static_cast<char>('a' + (at * 7 + at / 4096) % 26);
    }
    return bytes;
}

void onFetchData(const CF_CALLBACK_INFO* info, const CF_CALLBACK_PARAMETERS*)
{
    const LONGLONG size = info->FileSize.QuadPart;
    for (LONGLONG offset = 0; offset < size; offset += kBlock) {
        const LONGLONG length = std::min(kBlock, size - offset);
        const std::string bytes = patternAt(offset, length);
        CF_OPERATION_INFO op{};
        op.StructSize = sizeof(op);
        op.Type = CF_OPERATION_TYPE_TRANSFER_DATA;
        op.ConnectionKey = info->ConnectionKey;
        op.TransferKey = info->TransferKey;
        CF_OPERATION_PARAMETERS params{};
        params.ParamSize = 40;
        params.TransferData.CompletionStatus = STATUS_SUCCESS;
        params.TransferData.Buffer = bytes.data();
        params.TransferData.Offset.QuadPart = offset;
        params.TransferData.Length.QuadPart = length;
        if (FAILED(CfExecute(&op, &params)))
            return;
        if (gapMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    gapMs = std::atoi(argv[2]);
    const std::wstring root = standin::utf8ToUtf16(argv[1]);
    const CF_CALLBACK_REGISTRATION callbacks[] = {{CF_CALLBACK_TYPE_FETCH_DATA, onFetchData},
                                                  CF_CALLBACK_REGISTRATION_END};
    CF_CONNECTION_KEY key{};
    const HRESULT connected = CfConnectSyncRoot(root.c_str(), callbacks, nullptr, CF_CONNECT_FLAG_NONE, &key);
    if (FAILED(connected)) {
        std::fprintf(stderr, "qm_pattern_provider: connection refused: %#x\n", static_cast<unsigned>(connected));
        return 1;
    }
    for (;;)
        ::pause();
}

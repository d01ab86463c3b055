// The two operations that hand the provider's answers to the platform: file data with its
// progress, and the entries of a folder listing.
#include <spdlog/spdlog.h>

#include "Corvane/src/cloudfiles/PlaceholderCalls.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/cloudfiles/SRTransferCallBacks.h"

namespace {

constexpr ULONG kOperationInfoSize = 48;
constexpr ULONG kTransferDataParamSize = 40;
constexpr ULONG kTransferPlaceholdersParamSize = 48;

// Builds the operation info that CfExecute needs. The connection key and transfer key taken from
// the callback tie the answer to the platform request it completes.
CF_OPERATION_INFO operationInfo(CF_OPERATION_TYPE type, CF_CONNECTION_KEY connectionKey, CF_TRANSFER_KEY transferKey)
{
    CF_OPERATION_INFO info{};
    info.StructSize = kOperationInfoSize;
    info.Type = type;
    info.ConnectionKey = connectionKey;
    info.TransferKey = transferKey;
    return info;
}

// Wraps a 64-bit count in the LARGE_INTEGER form that the Cloud Files parameter structures use for
// offsets, lengths and totals.
LARGE_INTEGER large(LONGLONG value)
{
    LARGE_INTEGER number{};
    number.QuadPart = value;
    return number;
}

} // namespace

// Answers a fetch-data request with one range of bytes, or with a failure status for that range.
// After an accepted, successful range it either logs completion or reports offset+length as
// progress. For example, a 1000-byte file sent as 400+400+200 reports 400, then 800, and the last
// range (800+200=1000) logs completion instead.
HRESULT SRCallBacks::transferData(const CF_CALLBACK_INFO* callbackInfo, NTSTATUS completionStatus, const void* buffer,
                                  LONGLONG offset, LONGLONG length)
{
    const CF_OPERATION_INFO info =
        operationInfo(CF_OPERATION_TYPE_TRANSFER_DATA, callbackInfo->ConnectionKey, callbackInfo->TransferKey);
    CF_OPERATION_PARAMETERS parameters{};
    parameters.ParamSize = kTransferDataParamSize;
    parameters.TransferData.Flags = CF_OPERATION_TRANSFER_DATA_FLAG_NONE;
    parameters.TransferData.CompletionStatus = completionStatus;
    parameters.TransferData.Buffer = buffer;
    parameters.TransferData.Offset = large(offset);
    parameters.TransferData.Length = large(length);
    const HRESULT result = CfExecute(&info, &parameters);
    // A range the platform refused is returned at once, with no progress report.
    if (FAILED(result)) {
        spdlog::error("CF API execute failed: 0x{:X}, offset={}, length={}", static_cast<std::uint32_t>(result), offset,
                      length);
        spdlog::error("CF API error message: {}", CloudFiles::resultText(result));
        return result;
    }
    const LONGLONG fileSize = callbackInfo->FileSize.QuadPart;
    // A range sent with a failure status ends here. The returned value is still the successful
    // CfExecute result.
    if (completionStatus != STATUS_SUCCESS)
        return result;
    // Only an exact end match counts as complete, so a range that ends short of or past FileSize
    // takes the progress branch.
    if (offset + length == fileSize) {
        spdlog::info("Download completed: total size={}", fileSize);
        return result;
    }
    reportProgress(callbackInfo, offset + length);
    return result;
}

// Reports completed bytes against the callback's FileSize as the total. A failure is only logged
// and returned, and transferData does not look at this return value.
HRESULT SRCallBacks::reportProgress(const CF_CALLBACK_INFO* callbackInfo, LONGLONG completed)
{
    const HRESULT progress = CfReportProviderProgress(callbackInfo->ConnectionKey, callbackInfo->TransferKey,
                                                      large(callbackInfo->FileSize.QuadPart), large(completed));
    if (FAILED(progress))
        spdlog::error("CF API progress report failed: 0x{:X}", static_cast<std::uint32_t>(progress));
    return progress;
}

// Hands the whole listing over in one call: the total count and the array count are both `count`.
// The flag tells the platform the folder is fully populated, so it does not ask for this folder's
// listing again. The caller keeps ownership of `entries`.
HRESULT SRTransferCallBacks::transferPlaceholders(CF_CONNECTION_KEY connectionKey, CF_TRANSFER_KEY transferKey,
                                                  CF_PLACEHOLDER_CREATE_INFO* entries, DWORD count)
{
    const CF_OPERATION_INFO info = operationInfo(CF_OPERATION_TYPE_TRANSFER_PLACEHOLDERS, connectionKey, transferKey);
    CF_OPERATION_PARAMETERS parameters{};
    parameters.ParamSize = kTransferPlaceholdersParamSize;
    parameters.TransferPlaceholders.Flags = CF_OPERATION_TRANSFER_PLACEHOLDERS_FLAG_DISABLE_ON_DEMAND_POPULATION;
    parameters.TransferPlaceholders.CompletionStatus = STATUS_SUCCESS;
    parameters.TransferPlaceholders.PlaceholderTotalCount = large(count);
    parameters.TransferPlaceholders.PlaceholderArray = entries;
    parameters.TransferPlaceholders.PlaceholderCount = count;
    parameters.TransferPlaceholders.EntriesProcessed = 0;
    return CfExecute(&info, &parameters);
}

// Types, flags and constants of the Cloud Files calls the stand-in offers.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/files/FileTypes.h"

using NTSTATUS = LONG;
using UCHAR = unsigned char;
using USN = LONGLONG;

#ifndef STATUS_SUCCESS
// Each status is defined only when no header included earlier has defined it, so an existing
// definition wins and these apply only in its absence.
#define STATUS_SUCCESS static_cast<NTSTATUS>(0x00000000)
#endif
#ifndef STATUS_UNSUCCESSFUL
// The unsigned literal is cast to the signed NTSTATUS, so every failure status here is a negative
// LONG, while success is 0.
#define STATUS_UNSUCCESSFUL static_cast<NTSTATUS>(0xC0000001u)
#endif

// The cloud-file family of completion statuses (0xC000CFxx) a provider may answer with; they
// reach the program that opened the file as the matching ERROR_CLOUD_FILE_* code.
#define STATUS_CLOUD_FILE_PROVIDER_NOT_RUNNING static_cast<NTSTATUS>(0xC000CF01u)
#define STATUS_CLOUD_FILE_NOT_IN_SYNC static_cast<NTSTATUS>(0xC000CF08u)
#define STATUS_CLOUD_FILE_INVALID_REQUEST static_cast<NTSTATUS>(0xC000CF0Bu)
#define STATUS_CLOUD_FILE_AUTHENTICATION_FAILED static_cast<NTSTATUS>(0xC000CF0Fu)
#define STATUS_CLOUD_FILE_NETWORK_UNAVAILABLE static_cast<NTSTATUS>(0xC000CF11u)
#define STATUS_CLOUD_FILE_UNSUCCESSFUL static_cast<NTSTATUS>(0xC000CF12u)
#define STATUS_CLOUD_FILE_IN_USE static_cast<NTSTATUS>(0xC000CF14u)
#define STATUS_CLOUD_FILE_ACCESS_DENIED static_cast<NTSTATUS>(0xC000CF18u)
#define STATUS_CLOUD_FILE_REQUEST_CANCELED static_cast<NTSTATUS>(0xC000CF1Bu)

#ifndef ERROR_CLOUD_FILE_METADATA_CORRUPT
// Only the first name is tested: if an earlier header defines ERROR_CLOUD_FILE_METADATA_CORRUPT,
// the whole block is skipped, so that header must also supply every other name below.
#define ERROR_CLOUD_FILE_METADATA_CORRUPT 363L
#define ERROR_CLOUD_FILE_PROPERTY_VERSION_NOT_SUPPORTED 375L
#define ERROR_CLOUD_FILE_NOT_SUPPORTED 379L
#define ERROR_CLOUD_FILE_READ_ONLY_VOLUME 381L
#define ERROR_CLOUD_FILE_CONNECTED_PROVIDER_ONLY 382L
#define ERROR_CLOUD_FILE_VALIDATION_FAILED 383L
#define ERROR_CLOUD_FILE_AUTHENTICATION_FAILED 386L
#define ERROR_CLOUD_FILE_INSUFFICIENT_RESOURCES 387L
#define ERROR_CLOUD_FILE_NETWORK_UNAVAILABLE 388L
#define ERROR_CLOUD_FILE_PROPERTY_CORRUPT 394L
#define ERROR_CLOUD_FILE_ACCESS_DENIED 395L
#define ERROR_CLOUD_FILE_INCOMPATIBLE_HARDLINKS 396L
#define ERROR_CLOUD_FILE_PROPERTY_LOCK_CONFLICT 397L
#endif

// Wraps one LONGLONG; CloudRequest::fillInfo copies the connection's key() into Internal for every
// callback, so a provider can tell its connections apart by it.
struct CF_CONNECTION_KEY {
    LONGLONG Internal;
};
using CF_TRANSFER_KEY = LARGE_INTEGER;
using CF_REQUEST_KEY = LARGE_INTEGER;

// ---- States ----------------------------------------------------------------------------------

enum CF_PIN_STATE : DWORD {
    // Every value fits the fixed DWORD base, so values can be stored as plain numbers and read
    // back unchanged.
    CF_PIN_STATE_UNSPECIFIED = 0,
    CF_PIN_STATE_PINNED = 1,
    CF_PIN_STATE_UNPINNED = 2,
    CF_PIN_STATE_EXCLUDED = 3,
    CF_PIN_STATE_INHERIT = 4,
};

enum CF_IN_SYNC_STATE : DWORD {
    CF_IN_SYNC_STATE_NOT_IN_SYNC = 0,
    CF_IN_SYNC_STATE_IN_SYNC = 1,
};

// The fixed DWORD base is what lets CF_PROVIDER_STATUS_ERROR, whose high bit is set, be an
// enumerator; it would not fit in int.
enum CF_SYNC_PROVIDER_STATUS : DWORD {
    CF_PROVIDER_STATUS_DISCONNECTED = 0x00000000,
    CF_PROVIDER_STATUS_IDLE = 0x00000001,
    CF_PROVIDER_STATUS_ERROR = 0xC0000002,
};

// ---- Registration ----------------------------------------------------------------------------

enum CF_REGISTER_FLAGS : DWORD {
    CF_REGISTER_FLAG_NONE = 0x0,
    CF_REGISTER_FLAG_UPDATE = 0x1,
};

// The USHORT base matches the Primary and Modifier fields, which are plain USHORT aliases, so an
// enumerator converts into them without narrowing.
enum CF_HYDRATION_POLICY_PRIMARY : USHORT {
    CF_HYDRATION_POLICY_PARTIAL = 0,
    CF_HYDRATION_POLICY_PROGRESSIVE = 1,
    CF_HYDRATION_POLICY_FULL = 2,
    CF_HYDRATION_POLICY_ALWAYS_FULL = 3,
};
enum CF_HYDRATION_POLICY_MODIFIER : USHORT {
    CF_HYDRATION_POLICY_MODIFIER_NONE = 0,
};
enum CF_POPULATION_POLICY_PRIMARY : USHORT {
    CF_POPULATION_POLICY_PARTIAL = 0,
    CF_POPULATION_POLICY_FULL = 2,
    CF_POPULATION_POLICY_ALWAYS_FULL = 3,
};
enum CF_POPULATION_POLICY_MODIFIER : USHORT {
    CF_POPULATION_POLICY_MODIFIER_NONE = 0,
};
enum CF_INSYNC_POLICY : DWORD {
    CF_INSYNC_POLICY_NONE = 0x0,
    // As with the provider status, 0x80000000 needs the unsigned DWORD base.
    CF_INSYNC_POLICY_PRESERVE_INSYNC_FOR_SYNC_ENGINE = 0x80000000,
};
enum CF_HARDLINK_POLICY : DWORD {
    CF_HARDLINK_POLICY_NONE = 0,
};
enum CF_PLACEHOLDER_MANAGEMENT_POLICY : DWORD {
    CF_PLACEHOLDER_MANAGEMENT_POLICY_DEFAULT = 0,
};

using CF_HYDRATION_POLICY_PRIMARY_USHORT = USHORT;
using CF_HYDRATION_POLICY_MODIFIER_USHORT = USHORT;
using CF_POPULATION_POLICY_PRIMARY_USHORT = USHORT;
using CF_POPULATION_POLICY_MODIFIER_USHORT = USHORT;

// Primary and Modifier are USHORT, not the enum types, so any number, including one with no
// enumerator, can be stored; the struct packs both into 4 bytes.
struct CF_HYDRATION_POLICY {
    CF_HYDRATION_POLICY_PRIMARY_USHORT Primary;
    CF_HYDRATION_POLICY_MODIFIER_USHORT Modifier;
};
struct CF_POPULATION_POLICY {
    CF_POPULATION_POLICY_PRIMARY_USHORT Primary;
    CF_POPULATION_POLICY_MODIFIER_USHORT Modifier;
};

struct CF_SYNC_POLICIES {
    ULONG StructSize;
    CF_HYDRATION_POLICY Hydration;
    CF_POPULATION_POLICY Population;
    CF_INSYNC_POLICY InSync;
    CF_HARDLINK_POLICY HardLink;
    CF_PLACEHOLDER_MANAGEMENT_POLICY PlaceholderManagement;
};

// Each identity is a pointer and a byte count; a length of 0 with a null pointer stands for no
// identity.
struct CF_SYNC_REGISTRATION {
    ULONG StructSize;
    LPCWSTR ProviderName;
    LPCWSTR ProviderVersion;
    LPCVOID SyncRootIdentity;
    DWORD SyncRootIdentityLength;
    LPCVOID FileIdentity;
    DWORD FileIdentityLength;
    GUID ProviderId;
};

enum CF_SYNC_ROOT_INFO_CLASS : DWORD {
    CF_SYNC_ROOT_INFO_BASIC = 0,
};
struct CF_SYNC_ROOT_BASIC_INFO {
    LARGE_INTEGER SyncRootFileId;
};

// ---- Placeholders ----------------------------------------------------------------------------

struct FILE_BASIC_INFO {
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    DWORD FileAttributes;
};

struct CF_FS_METADATA {
    FILE_BASIC_INFO BasicInfo;
    LARGE_INTEGER FileSize;
};

enum CF_PLACEHOLDER_CREATE_FLAGS : DWORD {
    CF_PLACEHOLDER_CREATE_FLAG_NONE = 0x0,
    CF_PLACEHOLDER_CREATE_FLAG_DISABLE_ON_DEMAND_POPULATION = 0x1,
    CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC = 0x2,
};
// An unscoped enum's | yields a DWORD, which does not convert back to the enum implicitly; this
// overload keeps combined flags in the flag type. For example, DISABLE_ON_DEMAND_POPULATION |
// MARK_IN_SYNC gives 0x3, a value with no enumerator but valid under the fixed DWORD base.
inline CF_PLACEHOLDER_CREATE_FLAGS operator|(CF_PLACEHOLDER_CREATE_FLAGS a, CF_PLACEHOLDER_CREATE_FLAGS b)
{
    return static_cast<CF_PLACEHOLDER_CREATE_FLAGS>(static_cast<DWORD>(a) | static_cast<DWORD>(b));
}

// Result and CreateUsn sit next to the inputs of each entry, so one array both describes the batch
// and carries a status and USN back per entry.
struct CF_PLACEHOLDER_CREATE_INFO {
    LPCWSTR RelativeFileName;
    CF_FS_METADATA FsMetadata;
    LPCVOID FileIdentity;
    DWORD FileIdentityLength;
    CF_PLACEHOLDER_CREATE_FLAGS Flags;
    HRESULT Result;
    USN CreateUsn;
};

enum CF_CREATE_FLAGS : DWORD {
    CF_CREATE_FLAG_NONE = 0x0,
};

enum CF_CONVERT_FLAGS : DWORD {
    CF_CONVERT_FLAG_NONE = 0x0,
    CF_CONVERT_FLAG_MARK_IN_SYNC = 0x1,
    CF_CONVERT_FLAG_ENABLE_ON_DEMAND_POPULATION = 0x4,
};
// Same reason as the create flags: MARK_IN_SYNC | ENABLE_ON_DEMAND_POPULATION gives 0x5 and stays
// a CF_CONVERT_FLAGS.
inline CF_CONVERT_FLAGS operator|(CF_CONVERT_FLAGS a, CF_CONVERT_FLAGS b)
{
    return static_cast<CF_CONVERT_FLAGS>(static_cast<DWORD>(a) | static_cast<DWORD>(b));
}

// The values are single bits, so any mix of them can be combined with the operator below.
enum CF_UPDATE_FLAGS : DWORD {
    CF_UPDATE_FLAG_NONE = 0x0,
    CF_UPDATE_FLAG_MARK_IN_SYNC = 0x2,
    CF_UPDATE_FLAG_ENABLE_ON_DEMAND_POPULATION = 0x8,
    CF_UPDATE_FLAG_DISABLE_ON_DEMAND_POPULATION = 0x10,
    CF_UPDATE_FLAG_REMOVE_PROPERTY = 0x80,
};
inline CF_UPDATE_FLAGS operator|(CF_UPDATE_FLAGS a, CF_UPDATE_FLAGS b)
{
    return static_cast<CF_UPDATE_FLAGS>(static_cast<DWORD>(a) | static_cast<DWORD>(b));
}

// These flag types have NONE as their only value, so only 0 is defined for them.
enum CF_REVERT_FLAGS : DWORD { CF_REVERT_FLAG_NONE = 0x0 };
enum CF_HYDRATE_FLAGS : DWORD { CF_HYDRATE_FLAG_NONE = 0x0 };
enum CF_DEHYDRATE_FLAGS : DWORD { CF_DEHYDRATE_FLAG_NONE = 0x0 };
enum CF_SET_IN_SYNC_FLAGS : DWORD { CF_SET_IN_SYNC_FLAG_NONE = 0x0 };
enum CF_SET_PIN_FLAGS : DWORD { CF_SET_PIN_FLAG_NONE = 0x0 };
enum CF_OPEN_FILE_FLAGS : DWORD { CF_OPEN_FILE_FLAG_NONE = 0x0 };

enum CF_PLACEHOLDER_INFO_CLASS : DWORD {
    CF_PLACEHOLDER_INFO_BASIC = 0,
};

// FileIdentity[1] is a variable-length trailer: the buffer must hold the fixed fields plus
// FileIdentityLength bytes starting at FileIdentity, so sizeof alone is too small for any identity
// longer than one byte.
struct CF_PLACEHOLDER_BASIC_INFO {
    CF_PIN_STATE PinState;
    CF_IN_SYNC_STATE InSyncState;
    LARGE_INTEGER FileId;
    LARGE_INTEGER SyncRootFileId;
    ULONG FileIdentityLength;
    BYTE FileIdentity[1];
};

#define CF_PLACEHOLDER_MAX_FILE_IDENTITY_LENGTH 4096

// ---- Connection and callbacks ----------------------------------------------------------------

enum CF_CONNECT_FLAGS : DWORD {
    CF_CONNECT_FLAG_NONE = 0x0,
    CF_CONNECT_FLAG_REQUIRE_PROCESS_INFO = 0x2,
    CF_CONNECT_FLAG_REQUIRE_FULL_FILE_PATH = 0x4,
};
inline CF_CONNECT_FLAGS operator|(CF_CONNECT_FLAGS a, CF_CONNECT_FLAGS b)
{
    return static_cast<CF_CONNECT_FLAGS>(static_cast<DWORD>(a) | static_cast<DWORD>(b));
}

// Values 0, 2 and 3 are not contiguous. CF_CALLBACK_TYPE_NONE marks the end of a callback table.
enum CF_CALLBACK_TYPE : DWORD {
    CF_CALLBACK_TYPE_FETCH_DATA = 0,
    CF_CALLBACK_TYPE_CANCEL_FETCH_DATA = 2,
    CF_CALLBACK_TYPE_FETCH_PLACEHOLDERS = 3,
    CF_CALLBACK_TYPE_NONE = 0xFFFFFFFF,
};

enum CF_CALLBACK_CANCEL_FLAGS : DWORD {
    CF_CALLBACK_CANCEL_FLAG_NONE = 0x0,
    CF_CALLBACK_CANCEL_FLAG_IO_TIMEOUT = 0x1,
    CF_CALLBACK_CANCEL_FLAG_IO_ABORTED = 0x2,
};
enum CF_CALLBACK_FETCH_DATA_FLAGS : DWORD {
    CF_CALLBACK_FETCH_DATA_FLAG_NONE = 0x0,
    CF_CALLBACK_FETCH_DATA_FLAG_EXPLICIT_HYDRATION = 0x2,
};
enum CF_CALLBACK_FETCH_PLACEHOLDERS_FLAGS : DWORD {
    CF_CALLBACK_FETCH_PLACEHOLDERS_FLAG_NONE = 0x0,
};

struct CF_PROCESS_INFO {
    DWORD StructSize;
    DWORD ProcessId;
    PCWSTR ImagePath;
    PCWSTR PackageName;
    PCWSTR ApplicationId;
    PCWSTR CommandLine;
    DWORD SessionId;
};

// CloudRequest::fillInfo zeroes this and then sets it. FileId and SyncRootFileId are the inodes of
// the item and its root, and FileSize is 0 for a folder. TransferKey and RequestKey both get the
// same transfer key. VolumeGuidName is empty. VolumeDosName, NormalizedPath, FileIdentity and
// ProcessInfo point into the request object, so they are valid only while it exists.
struct CF_CALLBACK_INFO {
    DWORD StructSize;
    CF_CONNECTION_KEY ConnectionKey;
    LPVOID CallbackContext;
    PCWSTR VolumeGuidName;
    PCWSTR VolumeDosName;
    DWORD VolumeSerialNumber;
    LARGE_INTEGER SyncRootFileId;
    LPCVOID SyncRootIdentity;
    DWORD SyncRootIdentityLength;
    LARGE_INTEGER FileId;
    LARGE_INTEGER FileSize;
    LPCVOID FileIdentity;
    DWORD FileIdentityLength;
    PCWSTR NormalizedPath;
    CF_TRANSFER_KEY TransferKey;
    UCHAR PriorityHint;
    void* CorrelationVector;
    // Filled with the providing process's own id and empty strings, so it does not describe the
    // program that opened the file.
    CF_PROCESS_INFO* ProcessInfo;
    CF_REQUEST_KEY RequestKey;
};

// Only the member matching the callback type is meaningful; the others share its storage.
struct CF_CALLBACK_PARAMETERS {
    ULONG ParamSize;
    union {
        struct {
            CF_CALLBACK_CANCEL_FLAGS Flags;
            union {
                struct {
                    LARGE_INTEGER FileOffset;
                    LARGE_INTEGER Length;
                } FetchData;
            };
        } Cancel;
        struct {
            CF_CALLBACK_FETCH_DATA_FLAGS Flags;
            // Required* is the part the provider must deliver; a FETCH_DATA request ends complete
            // only when its written ranges, merged, cover byte 0 through the file size, or at once
            // when the size is 0.
            LARGE_INTEGER RequiredFileOffset;
            LARGE_INTEGER RequiredLength;
            LARGE_INTEGER OptionalFileOffset;
            LARGE_INTEGER OptionalLength;
        } FetchData;
        struct {
            CF_CALLBACK_FETCH_PLACEHOLDERS_FLAGS Flags;
            PCWSTR Pattern;
        } FetchPlaceholders;
    };
};

using CF_CALLBACK = void (*)(const CF_CALLBACK_INFO* callbackInfo, const CF_CALLBACK_PARAMETERS* callbackParameters);

struct CF_CALLBACK_REGISTRATION {
    CF_CALLBACK_TYPE Type;
    CF_CALLBACK Callback;
};

// Braced initializer for the last table entry: a NONE type with a null callback.
#define CF_CALLBACK_REGISTRATION_END {CF_CALLBACK_TYPE_NONE, nullptr}

// ---- Operations ------------------------------------------------------------------------------

enum CF_OPERATION_TYPE : DWORD {
    CF_OPERATION_TYPE_TRANSFER_DATA = 0,
    CF_OPERATION_TYPE_TRANSFER_PLACEHOLDERS = 4,
};

enum CF_OPERATION_TRANSFER_DATA_FLAGS : DWORD {
    CF_OPERATION_TRANSFER_DATA_FLAG_NONE = 0x0,
};
enum CF_OPERATION_TRANSFER_PLACEHOLDERS_FLAGS : DWORD {
    CF_OPERATION_TRANSFER_PLACEHOLDERS_FLAG_NONE = 0x0,
    CF_OPERATION_TRANSFER_PLACEHOLDERS_FLAG_DISABLE_ON_DEMAND_POPULATION = 0x2,
};

// TransferKey picks the pending request; the same value is handed to the callback as both
// TransferKey and RequestKey.
struct CF_OPERATION_INFO {
    ULONG StructSize;
    CF_OPERATION_TYPE Type;
    CF_CONNECTION_KEY ConnectionKey;
    CF_TRANSFER_KEY TransferKey;
    const void* CorrelationVector;
    const void* SyncStatus;
    CF_REQUEST_KEY RequestKey;
};

// Like the callback parameters, only the member for the operation's Type is read.
struct CF_OPERATION_PARAMETERS {
    ULONG ParamSize;
    union {
        struct {
            CF_OPERATION_TRANSFER_DATA_FLAGS Flags;
            NTSTATUS CompletionStatus;
            LPCVOID Buffer;
            // CloudRequest::writeData takes an offset and a length that must start on a 4096-byte
            // boundary inside the file. Each range must be whole blocks unless it reaches the end,
            // where it is cut. For a 10000-byte file, offset 8192 and length 4096 are cut to 1808
            // bytes, while offset 4096 and length 1000 are refused as an invalid request.
            LARGE_INTEGER Offset;
            LARGE_INTEGER Length;
        } TransferData;
        struct {
            CF_OPERATION_TRANSFER_PLACEHOLDERS_FLAGS Flags;
            NTSTATUS CompletionStatus;
            // CloudRequest::notePlaceholders adds each batch's count and completes once the sum
            // reaches the total: with a total of 5, batches of 3 and then 2 complete on the second
            // batch, and a total of 0 completes on the first batch.
            LARGE_INTEGER PlaceholderTotalCount;
            CF_PLACEHOLDER_CREATE_INFO* PlaceholderArray;
            DWORD PlaceholderCount;
            DWORD EntriesProcessed;
        } TransferPlaceholders;
    };
};

/*
 * Serves FormatMessageW from two fixed tables of English texts, and provides LocalAlloc and
 * LocalFree on the C heap so that a buffer the formatter allocates can be released by the caller.
 * FormatMessageW resolves the id through lookUp, which tries the HRESULT table first and then the
 * Win32 table, unwrapping HRESULTs that carry a Win32 code. The text is widened, given a trailing
 * CR LF, and copied into one of two places: the caller's buffer, or a fresh LocalAlloc block whose
 * address is stored through the buffer argument. Every failure returns 0 and sets the calling
 * thread's last error.
 */
#include "platform/base/ErrorMessages.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/base/LastError.h"

namespace {

// The English system texts of the codes the system meets.
const std::unordered_map<std::uint32_t, const char*>& messageTable()
{
    // Built once on first use by a function-local static, so concurrent first calls are serialised
    // by the language. The order of the entries does not matter, since lookups go by key. Texts
    // keep their %1 and %2 insert markers as they stand, because nothing here substitutes them.
    static const std::unordered_map<std::uint32_t, const char*> table = {
        {0, "The operation completed successfully."},
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {4, "The system cannot open the file."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {11, "An attempt was made to load a program with an incorrect format."},
        {13, "The data is invalid."},
        {14, "Not enough memory resources are available to complete this operation."},
        {15, "The system cannot find the drive specified."},
        {17, "The system cannot move the file to a different disk drive."},
        {18, "There are no more files."},
        {19, "The media is write protected."},
        {21, "The device is not ready."},
        {24, "The program issued a command but the command length is incorrect."},
        {31, "A device attached to the system is not functioning."},
        {32, "The process cannot access the file because it is being used by another process."},
        {33, "The process cannot access the file because another process has locked a portion of the file."},
        {38, "Reached the end of the file."},
        {50, "The request is not supported."},
        {80, "The file exists."},
        {87, "The parameter is incorrect."},
        {109, "The pipe has been ended."},
        {111, "The file name is too long."},
        {112, "There is not enough space on the disk."},
        {120, "This function is not supported on this system."},
        {121, "The semaphore timeout period has expired."},
        {122, "The data area passed to a system call is too small."},
        {123, "The filename, directory name, or volume label syntax is incorrect."},
        {126, "The specified module could not be found."},
        {127, "The specified procedure could not be found."},
        {131, "An attempt was made to move the file pointer before the beginning of the file."},
        {145, "The directory is not empty."},
        {161, "The specified path is invalid."},
        {170, "The requested resource is in use."},
        {183, "Cannot create a file when that file already exists."},
        {193, "%1 is not a valid Win32 application."},
        {203, "The system could not find the environment option that was entered."},
        {206, "The filename or extension is too long."},
        {223, "The file size exceeds the limit allowed and cannot be saved."},
        {231, "All pipe instances are busy."},
        {232, "The pipe is being closed."},
        {233, "No process is on the other end of the pipe."},
        {234, "More data is available."},
        {258, "The wait operation timed out."},
        {259, "No more data is available."},
        {267, "The directory name is invalid."},
        {288, "Attempt to release mutex not owned by caller."},
        {362, "The cloud file provider is not running."},
        {364, "The cloud file metadata is too large."},
        {376, "The file is not a cloud file."},
        {377, "The file is not in sync with the cloud."},
        {378, "The cloud sync root is already connected with another cloud sync provider."},
        {380, "The cloud operation is invalid."},
        {389, "The cloud operation was unsuccessful."},
        {390, "The operation is only supported on files under a cloud sync root."},
        {391, "The operation cannot be performed on cloud files in use."},
        {392, "The operation cannot be performed on pinned cloud files."},
        {393, "The cloud operation was aborted."},
        {398, "The cloud operation was canceled."},
        {426, "The cloud operation was not completed before the time-out period expired."},
        {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
        {535, "There is a process on other end of the pipe."},
        {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
        {996, "Overlapped I/O event is not in a signaled state."},
        {997, "Overlapped I/O operation is in progress."},
        {998, "Invalid access to memory location."},
        {1006, "The volume for a file has been externally altered so that the opened file is no longer valid."},
        {1008, "An attempt was made to reference a token that does not exist."},
        {1010, "The configuration registry key is invalid."},
        {1011, "The configuration registry key could not be opened."},
        {1012, "The configuration registry key could not be read."},
        {1013, "The configuration registry key could not be written."},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
        {1052, "The requested control is not valid for this service."},
        {1053, "The service did not respond to the start or control request in a timely fashion."},
        {1056, "An instance of the service is already running."},
        {1060, "The specified service does not exist as an installed service."},
        {1061, "The service cannot accept control messages at this time."},
        {1062, "The service has not been started."},
        {1155, "No application is associated with the specified file for this operation."},
        {1168, "Element not found."},
        {1223, "The operation was canceled by the user."},
        {1305, "The revision level is unknown."},
        {1314, "A required privilege is not held by the client."},
        {1337, "The security ID structure is invalid."},
        {1392, "The file or directory is corrupted and unreadable."},
        {1400, "Invalid window handle."},
        {1450, "Insufficient system resources exist to complete the requested service."},
        {1460, "This operation returned because the timeout period expired."},
        {1812, "The specified image file did not contain a resource section."},
        {1813, "The specified resource type cannot be found in the image file."},
        {1814, "The specified resource name cannot be found in the image file."},
        {1921, "The name of the file cannot be resolved by the system."},
        {735, "{Abandoned Wait} The wait was abandoned because the I/O completion port was closed."},
        {1179, "The volume change journal is not active."},
        {1181, "The journal entry has been deleted from the journal."},
        {1816, "Not enough quota is available to process this command."},
    };
    // The reference stays valid for the rest of the process, and lookUp hands out pointers into
    // these string literals without copying them.
    return table;
}

// HRESULTs that are not a wrapped Win32 code.
const std::unordered_map<std::uint32_t, const char*>& hresultTable()
{
    // Keyed by the full 32-bit HRESULT and searched before messageTable, so these ids never go
    // through the Win32 unwrapping in lookUp.
    static const std::unordered_map<std::uint32_t, const char*> table = {
        {0x80004001u, "Not implemented"},
        {0x80004002u, "No such interface supported"},
        {0x80004003u, "Invalid pointer"},
        {0x80004004u, "Operation aborted"},
        {0x80004005u, "Unspecified error"},
        {0x8000FFFFu, "Catastrophic failure"},
    };
    return table;
}

// Returns a pointer to a static string literal that is never freed, or null when neither table
// knows the id.
const char* lookUp(DWORD id)
{
    // Example: 0x80004005 is found here and gives "Unspecified error".
    if (auto it = hresultTable().find(id); it != hresultTable().end())
        return it->second;
    DWORD code = id;
    // An id whose high 16 bits are 0x8007 is an HRESULT wrapping a Win32 code in its low 16 bits.
    // For example, 0x80070005 becomes 5, "Access is denied.", while a plain Win32 code such as 5
    // is looked up as it stands.
    if ((id & 0xFFFF0000u) == 0x80070000u)
        code = id & 0xFFFFu;
    if (auto it = messageTable().find(code); it != messageTable().end())
        return it->second;
    // Reached for an unknown Win32 code, or for an HRESULT of another facility that hresultTable
    // does not list.
    return nullptr;
}

} // namespace

// The source, language id and argument list are ignored, since only system texts exist here. The
// return value counts the UTF-16 units of the text, CR LF included, without the terminator.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*)
{
    // A null buffer is refused in both modes, because with FORMAT_MESSAGE_ALLOCATE_BUFFER it is
    // where the new block's address is stored. Any request lacking FORMAT_MESSAGE_FROM_SYSTEM,
    // such as FROM_STRING or FROM_HMODULE alone, fails here with ERROR_INVALID_PARAMETER.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = lookUp(messageId);
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // The table is ASCII, so each byte is one UTF-16 unit.
    std::wstring wide(text, text + std::strlen(text));
    // The CR LF becomes part of the text and is counted in the returned length and in the size
    // check below.
    wide += L"\r\n";
    // Example: "Access is denied." is 17 units, so length is 19 with CR LF, and 20 units are
    // copied once the terminator is included.
    const DWORD length = static_cast<DWORD>(wide.size());

    wchar_t* target = buffer;
    // In this mode size is not consulted, because the block is sized to the text. Buffer is read
    // as a pointer to a wchar_t* that receives the block's address. The caller owns the block and
    // releases it with LocalFree.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // The extra unit holds the terminator, and LPTR zero-fills the block before the copy.
        auto* allocated = static_cast<wchar_t*>(LocalAlloc(LPTR, (length + 1) * sizeof(wchar_t)));
        if (allocated == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        *reinterpret_cast<wchar_t**>(buffer) = allocated;
        target = allocated;
    } else if (size <= length) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The copy includes the terminating null that c_str guarantees.
    std::memcpy(target, wide.c_str(), (length + 1) * sizeof(wchar_t));
    return length;
}

// Only LMEM_ZEROINIT is honoured. Every block is fixed, so the returned value is the memory itself
// and LocalFree passes it straight to free.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes)
{
    // A request for 0 bytes still gets a 1-byte block, so a successful call never returns null.
    void* memory = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    // Failure gives null and ERROR_NOT_ENOUGH_MEMORY; FormatMessageW sets the same code itself
    // when this fails.
    if (memory == nullptr)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

// Always returns null. Only blocks from LocalAlloc, which come from malloc or calloc, may be
// passed; a null pointer is accepted because free ignores it.
HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}

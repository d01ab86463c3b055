/*
 * Keeps one process-wide table of running requests keyed by transfer key, and a bounded history of
 * ended ones; a single mutex guards both. fetchData and fetchPlaceholders either join a running
 * request of the same kind for the same inode or create and register one. They then hand the
 * provider's callback to a kept thread and block in wait. The provider answers through execute and
 * reportProgress, which find the request by connection and transfer key and feed it writes or
 * placeholder batches. Every ending in this file goes through endRequest: completion, failure,
 * cancellation, connection loss and time-out alike.
 */
#include "platform/cloudfiles/CloudRequests.h"

#include <deque>
#include <map>
#include <mutex>

#include <spdlog/spdlog.h>

#include "platform/cloudfiles/KeptThreads.h"
#include "platform/cloudfiles/CloudRequest.h"
#include "platform/cloudfiles/Connections.h"
#include "platform/cloudfiles/PlaceholderCreation.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/cloudfiles/ProviderStatus.h"
#include "platform/machine/MachineRoot.h"

namespace standin {
namespace {

// Ended requests are remembered so that a late operation on their key gets
// ERROR_CLOUD_FILE_INVALID_REQUEST rather than E_INVALIDARG, and so describe can list them; the
// 257th ending pushes out the oldest.
constexpr size_t kRecentKept = 256;
// Used whenever the machine fact is missing, is not an integer, or is not positive.
constexpr long long kDefaultTimeoutMs = 60000;

// A snapshot copied out of the request when it leaves the running table; it holds no pointer, so
// the history keeps no request alive.
struct Ended {
    LONGLONG key;
    CF_CALLBACK_TYPE type;
    std::string linuxPath;
    std::uint64_t inode;
    HRESULT result;
    CloudRequest::Progress progress;
};

// Guards both running and recent; it is a separate mutex from the connection table's, which lives
// in another file's anonymous namespace.
std::mutex tableMutex;
std::map<LONGLONG, std::shared_ptr<CloudRequest>> running;
std::deque<Ended> recent;

// Returns a shared_ptr copy, so the caller can keep using the request after the lock is released,
// even if another thread erases it meanwhile.
std::shared_ptr<CloudRequest> findRunning(LONGLONG key)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    const auto it = running.find(key);
    return it == running.end() ? nullptr : it->second;
}

// A linear scan, bounded by kRecentKept entries.
bool endedRecently(LONGLONG key)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    for (const auto& ended : recent) {
        if (ended.key == key)
            return true;
    }
    return false;
}

// Ends a request and moves it from the running table to the recent ones.
bool endRequest(const std::shared_ptr<CloudRequest>& request, HRESULT result)
{
    // conclude runs outside the table lock; the request may already have been concluded elsewhere,
    // for example by a wait that timed out. The erase count below makes sure only the first
    // endRequest for a key records the history entry. endedNow tells cancel paths whether this
    // call did the ending.
    const bool endedNow = request->conclude(result);
    std::lock_guard<std::mutex> lock(tableMutex);
    if (running.erase(request->transferKey()) > 0) {
        recent.push_back({request->transferKey(), request->type(), request->linuxPath(), request->inode(),
                          request->result(), request->progress()});
        if (recent.size() > kRecentKept)
            recent.pop_front();
    }
    return endedNow;
}

// Runs the provider's callback on a callback thread; nothing it throws leaves that thread.
// False when no thread could be started for it.
bool deliver(const std::shared_ptr<CloudRequest>& request, CF_CALLBACK_TYPE type, CF_CALLBACK_PARAMETERS parameters)
{
    // With no callback registered the request simply stays running; its waiter then waits until
    // the time-out.
    const CF_CALLBACK callback = request->connection()->callbackFor(type);
    if (callback == nullptr)
        return true;
    // The lambda holds the request by shared_ptr, so the information fillInfo points into stays
    // valid while the callback runs, even if the request ends meanwhile. parameters is captured by
    // copy.
    const bool started = runOnKeptThread([request, callback, parameters]() {
        CF_CALLBACK_INFO info;
        request->fillInfo(info);
        try {
            callback(&info, &parameters);
        } catch (...) {
            spdlog::error("cloud files callback ended by an exception. path={}", request->linuxPath());
        }
    });
    if (!started)
        spdlog::error("cloud files callback thread failed. path={}", request->linuxPath());
    return started;
}

// Always names the whole file, offset 0 to fileSize, the same range fetchData asks for; whether
// the cancel thread started is not checked.
void deliverCancel(const std::shared_ptr<CloudRequest>& request, CF_CALLBACK_CANCEL_FLAGS flags)
{
    CF_CALLBACK_PARAMETERS parameters{};
    parameters.ParamSize = sizeof(parameters);
    parameters.Cancel.Flags = flags;
    parameters.Cancel.FetchData.FileOffset.QuadPart = 0;
    parameters.Cancel.FetchData.Length.QuadPart = static_cast<LONGLONG>(request->fileSize());
    deliver(request, CF_CALLBACK_TYPE_CANCEL_FETCH_DATA, parameters);
}

// A running request of the same kind for the same item, which a new need joins.
std::shared_ptr<CloudRequest> joinable(CF_CALLBACK_TYPE type, std::uint64_t inode)
{
    // The !ended test skips a request that endRequest has concluded but not yet erased, since
    // conclude runs before the erase.
    std::lock_guard<std::mutex> lock(tableMutex);
    for (const auto& [key, request] : running) {
        if (request->type() == type && request->inode() == inode && !request->ended())
            return request;
    }
    return nullptr;
}

// Raises a request to the provider of the item's sync root (or joins the running one) and waits
// for its end.
HRESULT raiseAndWait(CF_CALLBACK_TYPE type, const CloudItem& item, const CF_CALLBACK_PARAMETERS& parameters)
{
    // forPath picks the innermost connected root that holds the path.
    const auto connection = Connections::forPath(item.linuxPath);
    if (!connection)
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING);
    std::shared_ptr<CloudRequest> request = joinable(type, item.inode);
    if (!request) {
        // Placeholder state is read only when a new request is created; its identity moves into
        // the request.
        PlaceholderState state = readPlaceholderState(item.fd);
        if (state.damaged) {
            spdlog::error("cloud files placeholder state damaged. path={}", item.linuxPath);
            return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_METADATA_CORRUPT);
        }
        request = std::make_shared<CloudRequest>(Connections::newKey(), type, connection, item,
                                                 std::move(state.identity));
        // The request is not yet in the table here, so dropping it leaves nothing behind.
        if (!request->usable())
            return HRESULT_FROM_WIN32(ERROR_CANTOPEN);
        {
            std::lock_guard<std::mutex> lock(tableMutex);
            // Registered before delivery, because the provider's callback may call execute on its
            // own thread at once and must find the key.
            running[request->transferKey()] = request;
        }
        // When no thread starts, the request ends at once, and the wait below returns that result
        // without waiting.
        if (!deliver(request, type, parameters))
            endRequest(request, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INSUFFICIENT_RESOURCES));
    }
    bool timedOut = false;
    // The time-out is read from the machine facts on every request.
    const HRESULT result = request->wait(std::chrono::milliseconds(requestTimeoutMs()), timedOut);
    // Only the wait that ended the request reports the time-out, moves it to the history and sends
    // the cancel; callers that joined the request just get the result.
    if (timedOut) {
        endRequest(request, result);
        spdlog::warn("cloud files request timed out. key={:x}, path={}", request->transferKey(), item.linuxPath);
        if (type == CF_CALLBACK_TYPE_FETCH_DATA)
            deliverCancel(request, CF_CALLBACK_CANCEL_FLAG_IO_TIMEOUT);
    }
    return result;
}

// The provider reports a failure: it gives up on the request, which ends with the provider's
// status as the waiting program sees it.
HRESULT giveUpRequest(const std::shared_ptr<CloudRequest>& request, NTSTATUS status)
{
    // A false from conclude means the request had already ended, so the failure report is refused.
    if (!endRequest(request, hresultFromProviderStatus(status)))
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST);
    return S_OK;
}

HRESULT transferData(const std::shared_ptr<CloudRequest>& request, CF_OPERATION_PARAMETERS& parameters)
{
    auto& transfer = parameters.TransferData;
    // Only the plain flag is supported; any other flag is E_NOTIMPL.
    if (transfer.Flags != CF_OPERATION_TRANSFER_DATA_FLAG_NONE)
        return E_NOTIMPL;
    if (request->type() != CF_CALLBACK_TYPE_FETCH_DATA)
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST);
    if (transfer.CompletionStatus != STATUS_SUCCESS)
        return giveUpRequest(request, transfer.CompletionStatus);
    bool complete = false;
    const HRESULT written = request->writeData(transfer.Buffer, transfer.Offset.QuadPart, transfer.Length.QuadPart, complete);
    // The request ends only after a successful write completes the file; a failed write returns
    // its error and leaves the request running.
    if (SUCCEEDED(written) && complete)
        endRequest(request, S_OK);
    return written;
}

HRESULT transferPlaceholders(const std::shared_ptr<CloudRequest>& request, CF_OPERATION_PARAMETERS& parameters)
{
    auto& transfer = parameters.TransferPlaceholders;
    const DWORD known = CF_OPERATION_TRANSFER_PLACEHOLDERS_FLAG_DISABLE_ON_DEMAND_POPULATION;
    // Any flag beyond DISABLE_ON_DEMAND_POPULATION is refused before anything is created.
    if (transfer.Flags & ~known)
        return E_NOTIMPL;
    if (request->type() != CF_CALLBACK_TYPE_FETCH_PLACEHOLDERS)
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST);
    if (transfer.CompletionStatus != STATUS_SUCCESS)
        return giveUpRequest(request, transfer.CompletionStatus);
    if (transfer.PlaceholderCount > 0 && transfer.PlaceholderArray == nullptr)
        return E_INVALIDARG;
    // Checked so that no entries are created for a request that has already ended.
    if (request->ended())
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST);
    DWORD processed = 0;
    const HRESULT created = createPlaceholderEntries(request->linuxPath(), transfer.PlaceholderArray,
                                                     transfer.PlaceholderCount, processed);
    // Reported even when creation failed part way through.
    transfer.EntriesProcessed = processed;
    if (transfer.Flags & CF_OPERATION_TRANSFER_PLACEHOLDERS_FLAG_DISABLE_ON_DEMAND_POPULATION)
        setFolderPopulation(request->descriptor(), false);
    bool complete = false;
    // The batch is counted by PlaceholderCount, not by processed; for example, a total of 10
    // delivered in batches of 4 and 6 completes on the second batch.
    const HRESULT noted = request->notePlaceholders(transfer.PlaceholderTotalCount.QuadPart, transfer.PlaceholderCount, complete);
    if (FAILED(noted))
        return noted;
    if (complete)
        endRequest(request, S_OK);
    return created;
}

// The running request a provider's operation names, or the error to report.
HRESULT requestFor(LONGLONG connectionKey, LONGLONG transferKey, std::shared_ptr<CloudRequest>& request)
{
    // An unknown connection key is E_INVALIDARG. A running key that belongs to another connection
    // is treated as not found, so one connection cannot act on another's transfers.
    if (!Connections::byKey(connectionKey))
        return E_INVALIDARG;
    request = findRunning(transferKey);
    if (request && request->connection()->key() == connectionKey)
        return S_OK;
    request.reset();
    return endedRecently(transferKey) ? HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_INVALID_REQUEST) : E_INVALIDARG;
}

} // namespace

long long requestTimeoutMs()
{
    // Read on each call, so a change to the machine fact applies to the next request.
    const nlohmann::json configured = machineFact("cloudFilesRequestTimeoutMs");
    if (configured.is_number_integer() && configured.get<long long>() > 0)
        return configured.get<long long>();
    return kDefaultTimeoutMs;
}

HRESULT CloudRequests::fetchData(const CloudItem& item, bool explicitHydration)
{
    const PlaceholderState state = readPlaceholderState(item.fd);
    if (!state.placeholder)
        return HRESULT_FROM_WIN32(ERROR_NOT_A_CLOUD_FILE);
    // Directories and files already hydrated succeed without asking the provider.
    if (item.directory || !state.dehydrated)
        return S_OK;
    CF_CALLBACK_PARAMETERS parameters{};
    parameters.ParamSize = sizeof(parameters);
    parameters.FetchData.Flags =
        explicitHydration ? CF_CALLBACK_FETCH_DATA_FLAG_EXPLICIT_HYDRATION : CF_CALLBACK_FETCH_DATA_FLAG_NONE;
    parameters.FetchData.RequiredFileOffset.QuadPart = 0;
    // The whole file is always requested, from offset 0 to its size.
    parameters.FetchData.RequiredLength.QuadPart = static_cast<LONGLONG>(item.size);
    return raiseAndWait(CF_CALLBACK_TYPE_FETCH_DATA, item, parameters);
}

HRESULT CloudRequests::fetchPlaceholders(const CloudItem& item)
{
    if (!item.directory)
        return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    SyncRootRecord root;
    const HRESULT inRoot = rootOfItem(item, root);
    if (FAILED(inRoot))
        return inRoot;
    const bool isRoot = item.linuxPath == root.linuxPath;
    // Nothing is asked for when the root always populates fully or the folder no longer awaits
    // population; isRoot is passed to folderAwaitsPopulation.
    if (root.populationPolicy == CF_POPULATION_POLICY_ALWAYS_FULL || !folderAwaitsPopulation(item.fd, isRoot))
        return S_OK;
    CF_CALLBACK_PARAMETERS parameters{};
    parameters.ParamSize = sizeof(parameters);
    parameters.FetchPlaceholders.Flags = CF_CALLBACK_FETCH_PLACEHOLDERS_FLAG_NONE;
    // The pattern "*" asks for every name in the folder.
    parameters.FetchPlaceholders.Pattern = L"*";
    return raiseAndWait(CF_CALLBACK_TYPE_FETCH_PLACEHOLDERS, item, parameters);
}

HRESULT CloudRequests::cancelFor(const CloudItem& item)
{
    // Matches are collected under the lock and ended only after it is released, because endRequest
    // takes the same non-recursive mutex. Only data requests are matched.
    std::vector<std::shared_ptr<CloudRequest>> matching;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        for (const auto& [key, request] : running) {
            if (request->type() == CF_CALLBACK_TYPE_FETCH_DATA && request->inode() == item.inode)
                matching.push_back(request);
        }
    }
    bool cancelled = false;
    for (const auto& request : matching) {
        // The cancel callback goes only to requests this call actually ended. A match that was
        // already concluded but not yet erased gets neither a cancel nor a count.
        if (endRequest(request, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_REQUEST_CANCELED))) {
            deliverCancel(request, CF_CALLBACK_CANCEL_FLAG_NONE);
            cancelled = true;
        }
    }
    return cancelled ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT CloudRequests::cancelKey(LONGLONG transferKey)
{
    const auto request = findRunning(transferKey);
    // Unknown keys, placeholder requests and requests that have already ended all give
    // ERROR_NOT_FOUND.
    if (!request || request->type() != CF_CALLBACK_TYPE_FETCH_DATA)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    if (!endRequest(request, HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_REQUEST_CANCELED)))
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    deliverCancel(request, CF_CALLBACK_CANCEL_FLAG_NONE);
    return S_OK;
}

void CloudRequests::failConnection(LONGLONG connectionKey, HRESULT result)
{
    std::vector<std::shared_ptr<CloudRequest>> matching;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        // This uses the same collect-then-end pattern as cancelFor; no cancel callbacks are
        // delivered here.
        for (const auto& [key, request] : running) {
            if (request->connection()->key() == connectionKey)
                matching.push_back(request);
        }
    }
    for (const auto& request : matching)
        endRequest(request, result);
}

HRESULT CloudRequests::execute(const CF_OPERATION_INFO& info, CF_OPERATION_PARAMETERS& parameters)
{
    // Only the two transfer operations are supported.
    if (info.Type != CF_OPERATION_TYPE_TRANSFER_DATA && info.Type != CF_OPERATION_TYPE_TRANSFER_PLACEHOLDERS)
        return E_NOTIMPL;
    std::shared_ptr<CloudRequest> request;
    const HRESULT found = requestFor(info.ConnectionKey.Internal, info.TransferKey.QuadPart, request);
    if (FAILED(found))
        return found;
    return info.Type == CF_OPERATION_TYPE_TRANSFER_DATA ? transferData(request, parameters)
                                                        : transferPlaceholders(request, parameters);
}

HRESULT CloudRequests::reportProgress(LONGLONG connectionKey, LONGLONG transferKey, LONGLONG total, LONGLONG completed)
{
    std::shared_ptr<CloudRequest> request;
    const HRESULT found = requestFor(connectionKey, transferKey, request);
    // Progress goes through the same lookup as execute, so its errors are the same.
    return FAILED(found) ? found : request->noteProgress(total, completed);
}

nlohmann::json CloudRequests::describe()
{
    // The HRESULT is cast to uint32 so the JSON shows it as an unsigned code.
    const auto entry = [](LONGLONG key, CF_CALLBACK_TYPE type, const std::string& path, std::uint64_t inode,
                          bool ended, HRESULT result, const CloudRequest::Progress& progress) {
        return nlohmann::json{{"key", key},
                              {"type", type == CF_CALLBACK_TYPE_FETCH_DATA ? "FETCH_DATA" : "FETCH_PLACEHOLDERS"},
                              {"path", path},
                              {"inode", inode},
                              {"ended", ended},
                              {"result", static_cast<std::uint32_t>(result)},
                              {"progressTotal", progress.total},
                              {"progressCompleted", progress.completed},
                              {"progressReports", progress.reports},
                              {"bytesWritten", progress.bytesWritten}};
    };
    nlohmann::json list = nlohmann::json::array();
    // Held while building the list. Each request's progress is read under it, which orders table
    // lock before request lock; endRequest concludes before taking the table lock, so it never
    // takes them in the reverse order. Running requests come first in key order, then the history
    // from oldest to newest.
    std::lock_guard<std::mutex> lock(tableMutex);
    for (const auto& [key, request] : running)
        list.push_back(
            entry(key, request->type(), request->linuxPath(), request->inode(), false, S_OK, request->progress()));
    for (const auto& ended : recent)
        list.push_back(entry(ended.key, ended.type, ended.linuxPath, ended.inode, true, ended.result, ended.progress));
    return list;
}

} // namespace standin

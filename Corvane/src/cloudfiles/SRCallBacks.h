// Connects registered sync roots to the Cloud Files API and answers its callbacks: file data
// (hydration, run on the callback's own thread), its cancellation, and folder listings. All
// operations are static; connect and disconnect run on the main thread and share one map of
// connection keys by sync-root path.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <QString>

#include "platform/win32.h"

class SRCallBacks {
public:
    SRCallBacks() = delete;

    static bool connectSyncRoot(const QString& path);
    // True also when the path was never connected.
    static bool disconnectByKey(const QString& path);
    // Always true; roots whose disconnection failed stay in the map for the next call.
    static bool disconnectSyncRoot();
    static bool isConnected(const QString& path);

    // Makes the placeholders of a folder the platform asks to populate, from the service's
    // listing of the folder (of that id). The engine gives it before it connects a root; without
    // one such a folder is left to be asked for again.
    using FolderLister = void (*)(std::int64_t folderId, const std::string& path);
    static void listFoldersWith(FolderLister lister);

    static void OnFetchData(const CF_CALLBACK_INFO* callbackInfo, const CF_CALLBACK_PARAMETERS* callbackParameters);
    static void OnCancelFetchData(const CF_CALLBACK_INFO* callbackInfo,
                                  const CF_CALLBACK_PARAMETERS* callbackParameters);
    static void FetchPlaceholders(const CF_CALLBACK_INFO* callbackInfo,
                                  const CF_CALLBACK_PARAMETERS* callbackParameters);

    // Hands one block (or, with a failure status, the failure of a range) to the platform and
    // reports the progress; the CfExecute result.
    static HRESULT transferData(const CF_CALLBACK_INFO* callbackInfo, NTSTATUS completionStatus, const void* buffer,
                                LONGLONG offset, LONGLONG length);

    // Tells the platform the transfer moves: `completed` of the file's bytes have arrived. Like a
    // block handed over, a report restarts the platform's time-out of the request.
    static HRESULT reportProgress(const CF_CALLBACK_INFO* callbackInfo, LONGLONG completed);

    // Fails the range the platform asked for.
    static HRESULT failFetch(const CF_CALLBACK_INFO* callbackInfo, const CF_CALLBACK_PARAMETERS* callbackParameters);

    // "C:" + the path on the volume.
    static QString callbackPath(const CF_CALLBACK_INFO* callbackInfo);
    // The first 8 bytes of the callback's identity; 0 without one.
    static LONGLONG callbackFileId(const CF_CALLBACK_INFO* callbackInfo);

private:
    static inline std::map<QString, CF_CONNECTION_KEY> connectionKeys;
};

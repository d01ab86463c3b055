// The download of a placeholder's contents inside the fetch-data callback: the download
// address from the cloud service, its redirect to a location carrying the encrypted address,
// and the location's bytes streamed to the platform in blocks of 4096 bytes; and the answer to
// a folder listing.
#pragma once

#include <string>

#include <QByteArray>
#include <QString>

#include "platform/win32.h"

class SRTransferCallBacks {
public:
    SRTransferCallBacks() = delete;

    // Returns when every byte or a failure has been handed to the platform, or the download
    // was cancelled.
    static void downloadFile(const CF_CALLBACK_INFO* callbackInfo, const CF_CALLBACK_PARAMETERS* callbackParameters,
                             bool& cancelled);

    // Base64 with '-' and '_' for '+' and '/', padding optional; empty on error.
    static QByteArray base64UrlDecode(const QString& text);
    // base64url(IV of 16 bytes, AES-192-CBC with PKCS#7 padding) with the key text's bytes as
    // the key; empty on any error.
    static QString decryptText(const QString& text, const std::string& key);
    // The raw value of the query parameter with exactly this name; empty when absent.
    static QString getQueryParam(const QString& url, const QString& name);

    // Answers a folder listing with these entries; the CfExecute result.
    static HRESULT transferPlaceholders(CF_CONNECTION_KEY connectionKey, CF_TRANSFER_KEY transferKey,
                                        CF_PLACEHOLDER_CREATE_INFO* entries, DWORD count);
};

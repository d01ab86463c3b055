// Names shared by every deliverable: process names, the provider and product names, the sync
// space page route, registry and configuration key names. Each translation unit that includes
// this header holds its own copy of each constant.
#pragma once

#include <string>

#include "CommonPart/constants/SecretSetting.h"

// Registry value (REG_SZ, decimal FILETIME) of the first-use time stamp, and its HKCU key.
static const std::string kTimeStampValueName = "OmbrixTimeStamp";
static const std::string kOuterClientRegKey = "SOFTWARE\\Halvory";

// Process names.
static const std::string kBackupProviderExe = "OmbrixBackupProvider.exe";
static const std::string kMountProviderExe = "OmbrixMountProvider.exe";
static const std::string kSyncProgramExe = "Corvane.exe";

// Cloud Files provider name (first field of every sync-root id) and the product's display name.
static const std::wstring kProviderName = L"OmbrixBrevan";
static const std::wstring kProductName = L"Marlune";

// The desktop shortcut to the sync folder; its presence is the desktop-icon setting.
static const std::string kDesktopShortcutName = "Trovik同步空间.lnk";

// Path and query prefix of the sync space page of the web interface.
static const std::string kSyncSpaceRoute = "/SynchronousSpace/main?synchronousSpacePath=";

// Keys of the configuration tables.
static const std::string kAppPathKey = "appPath";
static const std::string kCachePathKey = "cachePath";
static const std::string kCppPathKey = "cppPath";
static const std::string kEnvKey = "env";
static const std::string kHostKey = "host";
static const std::string kHostConfigDbPathKey = "hostConfigDbPath";
static const std::string kAllHostConfigKey = "allHostConfig";
static const std::string kMountDiskLetterKey = "mount_disk_letter";
static const std::string kMountDiskNameKey = "mount_disk_name";
static const std::string kMountDiskStatusKey = "mount_disk_status";
static const std::string kPcHostKey = "pcHost";
static const std::string kPlatformKey = "platform";
static const std::string kRoamingPathKey = "roamingPath";
static const std::string kTokenKey = "token";
static const std::string kUploadHostKey = "uploadHost";
static const std::string kUserIdKey = "userId";
static const std::string kUserVipCodeKey = "userVipCode";
static const std::string kUserVipExpiredKey = "userVipExpired";
static const std::string kVersionKey = "version";
static const std::string kWorkConfigKey = "workConfig";
static const std::string kWorkerPathKey = "workerPath";
static const std::string kWsHostKey = "wsHost";

// Key of the AES-192 decryption of download addresses: its 24 characters are the raw key bytes
// (not Base64). Shared with the cloud service, so it is a setting, not a literal:
// kDownloadKey.value() reads it.
static const qm::SecretSetting kDownloadKey{"downloadKey", "QM_DOWNLOAD_KEY", 24};

// Salt of the request signatures, shared with the cloud service (37 characters).
static const qm::SecretSetting kSignatureSalt{"signatureSalt", "QM_SIGNATURE_SALT", 37};

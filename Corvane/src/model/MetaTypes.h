// Registration of the records that travel in queued signals, under the names the signals use.
// Each returns the meta-type id; registering again is harmless.
#pragma once

int registerFileInfoMetaType();              // "fileInfo_t"
int registerSyncStateMetaType();             // "enumSyncStateType"
int registerCustomFolderWindowMetaType();    // "customFolderWindowType"
int registerStdStringMetaTypes();            // "std::string" and "std::wstring"; returns the first
int registerJsonMetaType();                  // "nlohmann::json"

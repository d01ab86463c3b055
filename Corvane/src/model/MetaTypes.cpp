/*
 * Registers each record type with Qt's meta-type system under the exact name that the signals
 * spell, so that queued connections can copy the values between threads.
 */
#include "Corvane/src/model/MetaTypes.h"

#include "Corvane/src/model/CustomFolderWindowType.h"
#include "Corvane/src/model/FileInfo.h"
#include "Corvane/src/model/StdMetaTypes.h"
#include "Corvane/src/model/SyncStateType.h"

int registerFileInfoMetaType()
{
    return qRegisterMetaType<fileInfo_t>("fileInfo_t");
}

int registerSyncStateMetaType()
{
    return qRegisterMetaType<enumSyncStateType>("enumSyncStateType");
}

int registerCustomFolderWindowMetaType()
{
    return qRegisterMetaType<customFolderWindowType>("customFolderWindowType");
}

int registerStdStringMetaTypes()
{
    // std::wstring is registered first, and only the std::string id is returned.
    qRegisterMetaType<std::wstring>("std::wstring");
    return qRegisterMetaType<std::string>("std::string");
}

int registerJsonMetaType()
{
    return qRegisterMetaType<nlohmann::json>("nlohmann::json");
}

// Shell change notifications. Only Explorer reacts to them; here each one is appended to the
// shell event log as {"event": "SHChangeNotify", "eventId", "flags", "item1", "item2"} (the
// items as text for SHCNF_PATHW / SHCNF_PATHA, else null).
#pragma once

#include "platform/base/WinTypes.h"

#define SHCNE_RENAMEITEM 0x00000001L
#define SHCNE_CREATE 0x00000002L
#define SHCNE_DELETE 0x00000004L
#define SHCNE_MKDIR 0x00000008L
#define SHCNE_RMDIR 0x00000010L
#define SHCNE_ATTRIBUTES 0x00000800L
#define SHCNE_UPDATEDIR 0x00001000L
#define SHCNE_UPDATEITEM 0x00002000L
#define SHCNE_RENAMEFOLDER 0x00020000L
#define SHCNE_ASSOCCHANGED 0x08000000L
#define SHCNE_ALLEVENTS 0x7FFFFFFFL

#define SHCNF_IDLIST 0x0000u
#define SHCNF_PATHA 0x0001u
#define SHCNF_PRINTERA 0x0002u
#define SHCNF_DWORD 0x0003u
#define SHCNF_PATHW 0x0005u
#define SHCNF_PRINTERW 0x0006u
#define SHCNF_TYPE 0x00FFu
#define SHCNF_FLUSH 0x1000u
#define SHCNF_FLUSHNOWAIT 0x3000u
#define SHCNF_NOTIFYRECURSIVE 0x10000u

void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID item2);

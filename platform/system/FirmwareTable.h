// Firmware tables. The raw SMBIOS table ('RSMB', id 0) is, in this order: the bytes of the
// machine root's "smbios.bin" (a test's fixture, returned as it stands); the host's DMI tables
// when they are readable and the machine fact "hostFirmware" is not false, behind the 8-byte
// header built from the entry point (calling-method flag 0, major, minor, DMI revision, table
// length); else nothing (0, ERROR_NOT_FOUND).
#pragma once

#include "platform/base/WinTypes.h"

#define RSMB_PROVIDER 0x52534D42u // 'RSMB'

// With a null buffer or one too small: the size needed, ERROR_INSUFFICIENT_BUFFER. Otherwise the
// bytes written. 0 for another provider or table (ERROR_INVALID_PARAMETER) or no table.
UINT GetSystemFirmwareTable(DWORD provider, DWORD tableId, PVOID buffer, DWORD bufferSize);

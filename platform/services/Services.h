// The service manager. Services are records in the machine root (standin::ServiceRecords):
// state, check point, wait hint, exit code, the services that depend on them, and scripted
// behaviour for the stand-in (how many status queries a pending state lasts, a start that
// fails, a program that a start runs). Every request is journaled.
//
// Rights: anyone may connect and query; starting, stopping and opening with other rights
// needs an elevated process (ERROR_ACCESS_DENIED otherwise). A handle allows only what it was
// opened for.
#pragma once

#include "platform/base/AccessRights.h"
#include "platform/base/Handles.h"

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

#define SC_MANAGER_CONNECT 0x0001u
#define SC_MANAGER_CREATE_SERVICE 0x0002u
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004u
#define SC_MANAGER_LOCK 0x0008u
#define SC_MANAGER_QUERY_LOCK_STATUS 0x0010u
#define SC_MANAGER_MODIFY_BOOT_CONFIG 0x0020u
#define SC_MANAGER_ALL_ACCESS 0x000F003Fu

#define SERVICE_QUERY_CONFIG 0x0001u
#define SERVICE_CHANGE_CONFIG 0x0002u
#define SERVICE_QUERY_STATUS 0x0004u
#define SERVICE_ENUMERATE_DEPENDENTS 0x0008u
#define SERVICE_START 0x0010u
#define SERVICE_STOP 0x0020u
#define SERVICE_PAUSE_CONTINUE 0x0040u
#define SERVICE_INTERROGATE 0x0080u
#define SERVICE_USER_DEFINED_CONTROL 0x0100u
#define SERVICE_ALL_ACCESS 0x000F01FFu

#define SERVICE_STOPPED 0x1u
#define SERVICE_START_PENDING 0x2u
#define SERVICE_STOP_PENDING 0x3u
#define SERVICE_RUNNING 0x4u
#define SERVICE_CONTINUE_PENDING 0x5u
#define SERVICE_PAUSE_PENDING 0x6u
#define SERVICE_PAUSED 0x7u

#define SERVICE_WIN32_OWN_PROCESS 0x10u
#define SERVICE_ACCEPT_STOP 0x1u
#define SERVICE_CONTROL_STOP 0x1u

#define SERVICE_ACTIVE 0x1u
#define SERVICE_INACTIVE 0x2u
#define SERVICE_STATE_ALL 0x3u

#define SERVICES_ACTIVE_DATABASEW L"ServicesActive"

#define ERROR_INVALID_LEVEL 124L
#define ERROR_INVALID_SERVICE_CONTROL 1052L
#define ERROR_SERVICE_REQUEST_TIMEOUT 1053L
#define ERROR_SERVICE_ALREADY_RUNNING 1056L
#define ERROR_SERVICE_DISABLED 1058L
#define ERROR_SERVICE_DOES_NOT_EXIST 1060L
#define ERROR_SERVICE_CANNOT_ACCEPT_CTRL 1061L
#define ERROR_SERVICE_NOT_ACTIVE 1062L
#define ERROR_DATABASE_DOES_NOT_EXIST 1065L
#define ERROR_SERVICE_SPECIFIC_ERROR 1066L
#define ERROR_PROCESS_ABORTED 1067L
#define ERROR_INVALID_SERVICE_LOCK 1071L
#define ERROR_DEPENDENT_SERVICES_RUNNING 2001L

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

struct SERVICE_STATUS_PROCESS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
    DWORD dwProcessId;
    DWORD dwServiceFlags;
};
using LPSERVICE_STATUS_PROCESS = SERVICE_STATUS_PROCESS*;

enum SC_STATUS_TYPE { SC_STATUS_PROCESS_INFO = 0 };

struct ENUM_SERVICE_STATUSW {
    LPWSTR lpServiceName;
    LPWSTR lpDisplayName;
    SERVICE_STATUS ServiceStatus;
};
using LPENUM_SERVICE_STATUSW = ENUM_SERVICE_STATUSW*;

// The local machine only (machineName null or empty) and its active database.
SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess);
// The service by name, without regard to letter case.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);
BOOL CloseServiceHandle(SC_HANDLE handle);
// SC_STATUS_PROCESS_INFO into a SERVICE_STATUS_PROCESS; a short buffer gives
// ERROR_INSUFFICIENT_BUFFER with the size needed.
BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE infoLevel, LPBYTE buffer, DWORD bufferSize,
                          LPDWORD bytesNeeded);
// Starts a stopped service with its arguments (given to its program, when it has one).
BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments);
// SERVICE_CONTROL_STOP only; the status after the request is written to status.
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
// The services that depend on this one, in the state asked for: the array of records, then
// their names. A buffer too small gives ERROR_MORE_DATA with the bytes needed.
BOOL EnumDependentServicesW(SC_HANDLE service, DWORD serviceState, LPENUM_SERVICE_STATUSW services,
                            DWORD bufferSize, LPDWORD bytesNeeded, LPDWORD servicesReturned);

// Automation basics: system strings (BSTR: a length-prefixed UTF-16 text), VARIANT_BOOL,
// VARIANT and the IDispatch interface that dual interfaces derive from. Only what the system's
// callers use is implemented; IDispatch's own methods answer E_NOTIMPL in the stand-in's objects.
#pragma once

#include "platform/com/ComBase.h"

using BSTR = OLECHAR*;
using VARIANT_BOOL = SHORT;
using VARTYPE = WORD;
using DISPID = LONG;
using LCID = DWORD;

#define VARIANT_TRUE static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        void* byref;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } record;
    };
};

struct DISPPARAMS {
    VARIANT* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct ITypeInfo;
struct EXCEPINFO;

inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IDispatch : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                                    DISPID* ids) = 0;
    virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID locale, WORD flags,
                                             DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                             UINT* argumentError) = 0;

protected:
    ~IDispatch() = default;
};

// A copy of the NUL-terminated text as a system string; null for a null text or when memory runs
// out. The length (in bytes) sits in the four bytes before the returned pointer.
BSTR SysAllocString(const OLECHAR* text);
// Frees a system string; null is allowed.
void SysFreeString(BSTR text);
// The length in UTF-16 units; 0 for null.
UINT SysStringLen(BSTR text);

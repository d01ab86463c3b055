// Data objects: what Explorer hands a shell extension as the selection. A data object offers
// formats (FORMATETC) and gives their data in a storage medium (STGMEDIUM); the selection of
// files is the CF_HDROP format: a global block that starts with DROPFILES and holds the paths,
// each ended by a zero, with one more zero after the last.
//
// The file list is made of WCHAR elements (one UTF-16 code unit each), as every wide text of
// this system is, so a list built by one module of the process reads the same in another.
#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/GlobalMemory.h"

using CLIPFORMAT = WORD;
using HDROP = HGLOBAL;

#define CF_HDROP 15

#define DVASPECT_CONTENT 1u

#define TYMED_NULL 0u
#define TYMED_HGLOBAL 1u
#define TYMED_FILE 2u
#define TYMED_ISTREAM 4u
#define TYMED_ISTORAGE 8u

#define DV_E_FORMATETC qmHresult(0x80040064u)

struct POINT {
    LONG x;
    LONG y;
};

struct DVTARGETDEVICE;
struct IEnumFORMATETC;
struct IAdviseSink;
struct IEnumSTATDATA;

struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

struct STGMEDIUM {
    DWORD tymed;
    union {
        HGLOBAL hGlobal;
        LPOLESTR lpszFileName;
        IUnknown* pstm;
        IUnknown* pstg;
    };
    IUnknown* pUnkForRelease;
};

struct DROPFILES {
    DWORD pFiles; // offset of the file list from the start of this structure
    POINT pt;
    BOOL fNC;
    BOOL fWide;
};

inline constexpr IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IDataObject : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
    virtual HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD advise, IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advises) = 0;

protected:
    ~IDataObject() = default;
};

// iFile 0xFFFFFFFF: the count of files. A null buffer: the length of file iFile (without its
// zero). Otherwise copies up to size - 1 units and a zero, and returns the units copied. 0 for
// a file that is not in the list, or a list that is not wide.
UINT DragQueryFileW(HDROP drop, UINT iFile, LPWSTR file, UINT size);
// Frees the medium's data: through pUnkForRelease when it is set, else the global block of a
// TYMED_HGLOBAL medium. The medium is left empty (TYMED_NULL).
void ReleaseStgMedium(STGMEDIUM* medium);

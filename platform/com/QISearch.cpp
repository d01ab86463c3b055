/*
 * Looks up riid in the table, or takes the first row for IUnknown. It adds that row's byte offset
 * to the object pointer to reach the interface's face, and AddRefs through that face.
 */
#include "platform/com/ShellExtInterfaces.h"


HRESULT QISearch(void* object, const QITAB* table, REFIID riid, void** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    if (object == nullptr || table == nullptr || table[0].piid == nullptr)
        return E_NOINTERFACE;
    const QITAB* row = table;
    if (riid != IID_IUnknown) {
        while (row->piid != nullptr && *row->piid != riid)
            ++row;
        if (row->piid == nullptr)
            return E_NOINTERFACE;
    }
    auto* face = reinterpret_cast<IUnknown*>(static_cast<char*>(object) + row->dwOffset);
    face->AddRef();
    *result = face;
    return S_OK;
}

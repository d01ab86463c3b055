// Registry access for every deliverable: read, write, delete and walk keys and values. Each call
// opens the key, performs one operation and closes the key again; nothing is logged, failures
// are the result alone. Keys are opened in the 64-bit view unless a view is passed.
//
// Typed values (std::any) by registry type:
//   type                      getRegValue gives        setRegValue expects
//   REG_SZ, REG_EXPAND_SZ     std::wstring             std::wstring
//   REG_BINARY                char: the byte at offset 12 of the data (empty when shorter)
//                                                      (not written)
//   REG_DWORD                 int                      unsigned int
//   REG_QWORD                 unsigned long long       long long
//   any other type            empty                    (not written)
#pragma once

#include <any>
#include <functional>
#include <string>

#include "platform/win32.h"

// A value in text form.
struct RegValueText {
    DWORD type = 0;
    std::wstring text;
};

// Called for each subkey with the open key being walked and the subkey's name.
using RegSubKeyVisitor = std::function<void(HKEY key, const std::wstring& name)>;
// Called for each value name; setting stop ends the walk.
using RegValueVisitor = std::function<void(const std::wstring& valueName, bool& stop)>;

std::any getRegValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName);

// Creates the key as needed. A value whose type does not match the table, or a type that is
// not written, writes nothing and gives false (the key may have been created).
bool setRegValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName, DWORD type,
                 const std::any& value, REGSAM view = KEY_WOW64_64KEY);

// REG_SZ and REG_EXPAND_SZ as text, REG_DWORD and REG_QWORD as unsigned decimal digits,
// REG_BINARY as one character (the byte at offset 12, sign-extended). The type stays 0 when
// the value is missing.
RegValueText getRegValueText(HKEY root, const std::wstring& keyPath, const std::wstring& valueName,
                             REGSAM view = KEY_WOW64_64KEY);

// REG_DWORD and REG_QWORD texts are parsed as the C runtime's _wtoi and _wtoi64 parse them.
bool setRegValueText(HKEY root, const std::wstring& keyPath, const std::wstring& valueName,
                     const RegValueText& value);

bool deleteRegTree(HKEY root, const std::wstring& keyPath);
bool deleteRegValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName);

// False only when the key is missing: a key that cannot be opened for reading exists.
bool regKeyExists(HKEY root, const std::wstring& keyPath);

// The visitor must not add or delete subkeys of the key being walked.
void enumRegSubKeys(HKEY root, const std::wstring& keyPath, const RegSubKeyVisitor& visit);

// True when the walk ended before its end: the visitor stopped it, or a fetch failed.
bool enumRegValues(HKEY root, const std::wstring& keyPath, const RegValueVisitor& visit);

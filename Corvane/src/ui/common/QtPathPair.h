// The one crossing between the program's Windows-form paths and the Linux paths that Qt's file
// classes and dialogs work with, and between QString and the program's UTF-16 wide text.
// Windows code converts here and nowhere else.
#pragma once

#include <string>

#include <QString>

namespace qm {

// "C:\Users\x" -> the Linux path Qt can open; empty when no drive holds it.
QString qtPathOf(const QString& windowsPath);
// A Linux path from Qt (a dialog's answer) -> "C:\Users\x"; empty when no drive holds it.
QString windowsPathOf(const QString& qtPath);

// The last piece of a Windows-form path ("C:\a\b.txt" -> "b.txt"), either separator.
QString windowsFileName(const QString& windowsPath);

// QString <-> wide text of UTF-16 code units, as the Windows calls take it.
std::wstring wideOf(const QString& text);
QString qStringOf(const std::wstring& text);

} // namespace qm

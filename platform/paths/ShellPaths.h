// Path tests and canonicalisation of the shell's light-weight path functions. They look at the
// text only and never reach the file system.
#pragma once

#include "platform/base/WinTypes.h"

// TRUE for text that starts with a URL scheme: a letter, then at least one more letter, digit,
// '+', '-' or '.', then ':' ("http://x", "file:///C:/x", "mailto:a@b"). A drive ("C:\x") is
// not a URL.
BOOL PathIsURLW(LPCWSTR path);

// FALSE for a path with a drive root ("C:\x") and for one that starts with a backslash
// ("\x", "\\server\share"); TRUE otherwise, the empty text included.
BOOL PathIsRelativeW(LPCWSTR path);

// Resolves the "." and ".." segments of a path into a buffer of MAX_PATH units. ".." removes
// the segment before it but never the root ("C:\", "\", "\\server"). An empty result is "\".
// FALSE (ERROR_INVALID_PARAMETER) for a null argument, FALSE (ERROR_FILENAME_EXCED_RANGE)
// when the path or its result does not fit MAX_PATH units with the null.
BOOL PathCanonicalizeW(LPWSTR out, LPCWSTR path);

// The first-use time stamp: the moment the user's sync folder was set up, kept as the decimal
// text of the signed 64-bit FILETIME in HKEY_CURRENT_USER "SOFTWARE\Halvory", value
// "OmbrixTimeStamp" (REG_SZ). The change-journal reader starts from it.
#pragma once

// Writes the current system time; false when the value could not be written.
bool writeFirstUseTimeStamp();

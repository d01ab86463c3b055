// A child process that opens an item and keeps its handle until the object is released.
#pragma once

#include <string>

#include <sys/types.h>

#include "platform/win32.h"

namespace qmtest {

class OtherProcessHolder {
public:
    OtherProcessHolder(const std::wstring& path, DWORD access, DWORD share, DWORD flags = FILE_ATTRIBUTE_NORMAL);
    ~OtherProcessHolder();
    OtherProcessHolder(const OtherProcessHolder&) = delete;
    OtherProcessHolder& operator=(const OtherProcessHolder&) = delete;

    // Whether the child's open succeeded.
    bool opened() const { return opened_; }

private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    bool opened_ = false;
};

} // namespace qmtest

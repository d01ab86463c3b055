/*
 * Walks one folder with FindFirstFileW and FindNextFileW, keeping the current entry in findData_
 * and whether it exists in valid_. The find handle lives in a shared Search object, so the copy
 * made by begin() advances the same handle, and the last owner closes it. A search that cannot
 * start leaves valid_ false, so a range loop never enters its body.
 */
#include "CommonPart/file/DirIterator.h"

#include <spdlog/spdlog.h>

#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"

struct DirIterator::Search {
    explicit Search(HANDLE h) : handle(h) {}
    ~Search()
    {
        if (handle != INVALID_HANDLE_VALUE)
            FindClose(handle);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    HANDLE handle;
};

// An empty folder means the current one, so the pattern becomes ".\*".
DirIterator::DirIterator(const std::string& folder) : folder_(folder.empty() ? std::string(".") : folder)
{
    start();
}

DirIterator::DirIterator(const std::wstring& folder) : DirIterator(wideToUtf8(folder)) {}

void DirIterator::start()
{
    // The first entry is loaded here, so the iterator points at it before any increment.
    HANDLE handle = FindFirstFileW(utf8ToWide(folder_ + "\\*").c_str(), &findData_);
    if (handle == INVALID_HANDLE_VALUE) {
        spdlog::error("FindFirstFile failed, lasterror {}", lastErrorText(GetLastError()));
        return;
    }
    search_ = std::make_shared<Search>(handle);
    valid_ = true;
}

bool DirIterator::operator!=(const DirIterator&) const
{
    return valid_;
}

DirIterator& DirIterator::operator++()
{
    if (valid_ && search_)
        valid_ = FindNextFileW(search_->handle, &findData_) != FALSE;
    else
        valid_ = false;
    return *this;
}

std::string DirIterator::name() const
{
    return valid_ ? wideToUtf8(std::wstring(findData_.cFileName)) : std::string();
}

std::string DirIterator::path() const
{
    // This tests search_, not valid_, so after the last entry it gives the folder followed by '\'.
    if (!search_)
        return {};
    return folder_ + "\\" + name();
}

bool DirIterator::isDirectory() const
{
    return valid_ && (findData_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

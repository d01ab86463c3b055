// The Windows Runtime basics the sync program uses: the runtime string, apartment start-up and
// the error a failing runtime call throws. Calls of this stand-in complete at once; an
// asynchronous result is ready when it is returned and get() hands it over (or throws).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace winrt {

// A runtime string: UTF-16 code units.
class hstring {
public:
    hstring() = default;
    hstring(const wchar_t* text) : text_(text == nullptr ? L"" : text) {}
    hstring(std::wstring text) : text_(std::move(text)) {}
    const wchar_t* c_str() const { return text_.c_str(); }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    operator std::wstring_view() const { return text_; }
    bool operator==(const hstring& other) const { return text_ == other.text_; }

private:
    std::wstring text_;
};

std::string to_string(const hstring& text);
hstring to_hstring(const std::string& utf8);

enum class apartment_type : std::int32_t {
    single_threaded = 0,
    multi_threaded = 1,
};

// Nothing to prepare here; any thread may call the runtime.
void init_apartment(apartment_type type = apartment_type::multi_threaded);

// Thrown by a failing runtime call. Not a standard exception, as with the real runtime.
class hresult_error {
public:
    explicit hresult_error(HRESULT code);
    hresult_error(HRESULT code, hstring message) : code_(code), message_(std::move(message)) {}
    HRESULT code() const { return code_; }
    // The system's text for the code, without its trailing line break.
    hstring message() const { return message_; }

private:
    HRESULT code_;
    hstring message_;
};

namespace Windows::Foundation {

// The result of an operation that has already completed.
template <typename T>
class IAsyncOperation {
public:
    explicit IAsyncOperation(T value) : value_(std::move(value)) {}
    explicit IAsyncOperation(hresult_error error) : error_(std::move(error)) {}
    T get() const
    {
        if (error_)
            throw *error_;
        return *value_;
    }

private:
    std::optional<T> value_;
    std::optional<hresult_error> error_;
};

class IAsyncAction {
public:
    IAsyncAction() = default;
    explicit IAsyncAction(hresult_error error) : error_(std::move(error)) {}
    void get() const
    {
        if (error_)
            throw *error_;
    }

private:
    std::optional<hresult_error> error_;
};

} // namespace Windows::Foundation
} // namespace winrt

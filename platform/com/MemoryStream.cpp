/*
 * Implements the shell's memory stream. SHCreateMemStream copies the caller's bytes into a
 * reference-counted MemoryStream, which owns a growable byte vector and a single position. Read,
 * Write and Seek all move that one position, and Stat reports the vector's size. A process-wide
 * atomic count goes up in each stream's constructor and down in its destructor, and liveMemStreams
 * reports it.
 */
#include "platform/com/Streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/RefCounted.h"
#include "platform/com/ShellExtInterfaces.h"

namespace {

std::atomic<long> liveStreams{0};

class MemoryStream final : public standin::RefCounted<IStream> {
public:
    // With null bytes the copied range is empty whatever size says, so SHCreateMemStream(nullptr,
    // 10) gives an empty stream.
    MemoryStream(const BYTE* bytes, UINT size) : bytes_(bytes, bytes + (bytes != nullptr ? size : 0)) { ++liveStreams; }
    ~MemoryStream() { --liveStreams; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        // Both rows use offset 0 because IStream derives from ISequentialStream in a single chain,
        // so one pointer serves both. QISearch answers IUnknown with the first row.
        static const QITAB faces[] = {{&IID_IStream, 0}, {&IID_ISequentialStream, 0}, {nullptr, 0}};
        return QISearch(static_cast<IStream*>(this), faces, riid, object);
    }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override
    {
        if (buffer == nullptr)
            return STG_E_INVALIDPOINTER;
        // The position may lie past the end after Seek or SetSize; the inner min then makes the
        // remaining count 0. For example, with 10 bytes, position 7 and a request of 5, count is 3
        // and the result is S_FALSE.
        const std::size_t count = std::min<std::size_t>(size, bytes_.size() - std::min(position_, bytes_.size()));
        if (count > 0)
            std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        if (read != nullptr)
            *read = static_cast<ULONG>(count);
        return count == size ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override
    {
        if (buffer == nullptr)
            return STG_E_INVALIDPOINTER;
        // Writing at or past the end grows the vector, and any gap between the old end and the
        // position is zero-filled.
        if (bytes_.size() < position_ + size)
            bytes_.resize(position_ + size);
        std::memcpy(bytes_.data() + position_, buffer, size);
        position_ += size;
        if (written != nullptr)
            *written = size;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override
    {
        LONGLONG base = 0;
        if (origin == STREAM_SEEK_CUR)
            base = static_cast<LONGLONG>(position_);
        else if (origin == STREAM_SEEK_END)
            base = static_cast<LONGLONG>(bytes_.size());
        else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        // A seek before the start fails and leaves the position unchanged. A seek past the end is
        // accepted.
        if (base + move.QuadPart < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<std::size_t>(base + move.QuadPart);
        if (position != nullptr)
            position->QuadPart = position_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override
    {
        // The position is not moved, so after shrinking, reads from beyond the new end return 0
        // bytes.
        bytes_.resize(static_cast<std::size_t>(size.QuadPart));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* statistics, DWORD) override
    {
        if (statistics == nullptr)
            return STG_E_INVALIDPOINTER;
        *statistics = STATSTG{};
        statistics->type = STGTY_STREAM;
        statistics->cbSize.QuadPart = bytes_.size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override
    {
        if (copy != nullptr)
            *copy = nullptr;
        return E_NOTIMPL;
    }

private:
    std::vector<BYTE> bytes_;
    std::size_t position_ = 0;
};

} // namespace

IStream* SHCreateMemStream(const BYTE* bytes, UINT size)
{
    try {
        // bad_alloc from allocating the object or from copying the bytes becomes a null result.
        // RefCounted starts the count at 1, so the caller owns the one reference.
        return new MemoryStream(bytes, size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace standin {

long liveMemStreams()
{
    return liveStreams;
}

} // namespace standin

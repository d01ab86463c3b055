/*
 * Tests SHCreateMemStream. The stream copies its source. Reads return S_FALSE when fewer bytes
 * remain than were asked for. Seeks move relative to the start, the current position or the end.
 * Writes past the end grow the stream, and Clone is not offered. standin::liveMemStreams counts
 * live streams, so the last Release must bring the count back.
 */
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace {

using MemoryStreamTest = qmtest::MachineTest;

TEST_F(MemoryStreamTest, ReadsWritesAndSeeksOverACopyOfTheBytes)
{
    BYTE source[] = {1, 2, 3, 4};
    const long before = standin::liveMemStreams();
    IStream* stream = SHCreateMemStream(source, sizeof(source));
    ASSERT_NE(stream, nullptr);
    source[0] = 9; // the stream holds a copy
    BYTE read[8] = {};
    ULONG count = 0;
    EXPECT_EQ(stream->Read(read, 3, &count), S_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(read[0], 1);
    EXPECT_EQ(stream->Read(read, 8, &count), S_FALSE); // only one byte was left
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(read[0], 4);
    LARGE_INTEGER move{};
    move.QuadPart = -2;
    ULARGE_INTEGER position{};
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_END, &position), S_OK);
    // Seeking 2 back from the end of 4 bytes lands at 2.
    EXPECT_EQ(position.QuadPart, 2u);
    const BYTE more[] = {7, 7, 7};
    EXPECT_EQ(stream->Write(more, 3, &count), S_OK);
    STATSTG statistics{};
    EXPECT_EQ(stream->Stat(&statistics, STATFLAG_NONAME), S_OK);
    // Writing 3 bytes at position 2 grows the stream from 4 bytes to 5.
    EXPECT_EQ(statistics.cbSize.QuadPart, 5u);
    move.QuadPart = -9;
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    IStream* copy = stream;
    EXPECT_EQ(stream->Clone(&copy), E_NOTIMPL);
    EXPECT_EQ(copy, nullptr);
    void* unknown = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_ISequentialStream, &unknown), S_OK);
    static_cast<IUnknown*>(unknown)->Release();
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(standin::liveMemStreams(), before);

    // A null source gives an empty stream whatever size is passed.
    IStream* empty = SHCreateMemStream(nullptr, 10);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Read(read, 1, &count), S_FALSE);
    EXPECT_EQ(count, 0u);
    empty->Release();
}

} // namespace

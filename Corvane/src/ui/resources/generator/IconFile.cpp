/*
 * Builds an ICO file in memory: a 6-byte header, one 16-byte directory entry per size, then the
 * images in the same order. Sizes of 256 and above are stored as PNG, smaller ones as 32-bit
 * bitmaps with an empty mask. When totalSize is given, the last image must be a PNG, and a private
 * chunk pads it so the whole file has exactly that size. Any failure returns an empty array.
 */
#include "IconFile.h"

#include <QBuffer>
#include <QtEndian>

#include <zlib.h>

namespace qmres {

namespace {

constexpr int kHeaderSize = 6;
constexpr int kEntrySize = 16;
constexpr int kBitmapHeaderSize = 40;
constexpr int kPngFrom = 256;
constexpr int kBestCompression = 0; // PNG "quality" 0 is the strongest compression

void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

int maskRowBytes(int size)
{
    // Mask rows are padded to whole 32-bit words, e.g. 16 pixels give 4 bytes and 48 pixels give
    // 8.
    return ((size + 31) / 32) * 4;
}

// A bottom-up 32-bit bitmap with an all-clear AND mask: the alpha channel carries the shape.
QByteArray bitmapEntry(const QImage& drawn)
{
    const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    const int maskSize = maskRowBytes(size) * size;
    QByteArray out;
    put32(out, kBitmapHeaderSize);
    put32(out, static_cast<quint32>(size));
    // An icon bitmap's height counts the colour rows and the mask rows together, hence twice the
    // size.
    put32(out, static_cast<quint32>(size * 2));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    // The image size covers pixels plus mask, e.g. for 32 pixels 4096 plus 128 gives 4224.
    put32(out, static_cast<quint32>(size * size * 4 + maskSize));
    for (int i = 0; i < 4; ++i)
        put32(out, 0);
    // Rows are written bottom-up, as the bitmap layout expects for a positive height.
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x)
            put32(out, row[x]); // ARGB32 little-endian is B, G, R, A
    }
    // An all-zero mask leaves every pixel to the alpha channel.
    out.append(QByteArray(maskSize, '\0'));
    return out;
}

QByteArray pngEntry(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG", kBestCompression);
    return out;
}

// Inserts a private ancillary chunk before IEND so that the PNG grows to the wanted size.
bool padPng(QByteArray& png, int wanted)
{
    constexpr int kChunkOverhead = 12;
    constexpr int kIendSize = 12;
    // The chunk adds 12 bytes of length, type and CRC around its data. For example, a 1000-byte
    // PNG wanted at 1500 gets 488 data bytes. A target smaller than the PNG plus those 12 bytes
    // fails.
    const int room = wanted - png.size() - kChunkOverhead;
    if (room < 0 || png.size() < kIendSize)
        return false;
    QByteArray chunk;
    char length[4];
    qToBigEndian(static_cast<quint32>(room), length);
    chunk.append(length, 4);
    QByteArray typed("qmPd");
    typed.append(QByteArray(room, '\0'));
    // The CRC covers the type and data but not the length, as PNG chunks require. The lowercase
    // first letter makes the chunk ancillary, so decoders skip it.
    const auto crc = static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), static_cast<uInt>(typed.size())));
    chunk.append(typed);
    char crcBytes[4];
    qToBigEndian(crc, crcBytes);
    chunk.append(crcBytes, 4);
    // The last 12 bytes are the IEND chunk, so the padding goes just before it.
    png.insert(png.size() - kIendSize, chunk);
    return true;
}

} // namespace

QByteArray iconFile(const std::vector<int>& sizes, const std::function<QImage(int)>& draw, int totalSize)
{
    std::vector<QByteArray> entries;
    int entriesSize = 0;
    for (int size : sizes) {
        const QImage image = draw(size);
        entries.push_back(size >= kPngFrom ? pngEntry(image) : bitmapEntry(image));
        entriesSize += entries.back().size();
    }
    const int headerSize = kHeaderSize + kEntrySize * static_cast<int>(sizes.size());
    if (totalSize > 0) {
        const int pngIndex = static_cast<int>(sizes.size()) - 1;
        QByteArray& last = entries[static_cast<size_t>(pngIndex)];
        const int others = headerSize + entriesSize - last.size();
        // Only a PNG entry can be padded, so a smaller last size, or a target too small to reach,
        // makes the whole file fail.
        if (sizes.back() < kPngFrom || !padPng(last, totalSize - others))
            return {};
    }
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<quint16>(sizes.size()));
    // Images start right after the directory; for 3 sizes the first is at 6 plus 48, which is 54.
    quint32 offset = static_cast<quint32>(headerSize);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        // A width or height byte of 0 stands for 256 in an icon directory; larger sizes are
        // written as 0 as well.
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0');
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<quint32>(entries[i].size()));
        put32(out, offset);
        offset += static_cast<quint32>(entries[i].size());
    }
    for (const QByteArray& entry : entries)
        out.append(entry);
    return out;
}

} // namespace qmres

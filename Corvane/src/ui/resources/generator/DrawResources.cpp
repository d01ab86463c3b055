// Draws the image bundle of the sync program into a folder and writes the resource list
// (resources.qrc) for the resource compiler. Run at build time: draw-resources OUTPUT_FOLDER
#include <cstdio>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QXmlStreamWriter>

#include "Artwork.h"
#include "Glyphs.h"
#include "IconFile.h"
#include "ResourceList.h"

namespace {

// pc_logo.ico has this exact size; the bundle keeps it compressed.
constexpr int kPcLogoSize = 168173;
const QString kPcLogo = QStringLiteral("ico/pc_logo.ico");

QByteArray fileBytes(const qmres::ResourceFile& file)
{
    if (file.width == 0)
        return qmres::iconFile(qmres::iconSizes(), qmres::drawLogo, file.path == kPcLogo ? kPcLogoSize : 0);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    qmres::drawPicture(file.path, file.width, file.height).save(&buffer, "PNG");
    return png;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    if (bytes.isEmpty() || !QDir().mkpath(QFileInfo(path).path()) || !out.open(QIODevice::WriteOnly) ||
        out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "draw-resources: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Every entry is stored as it is, except pc_logo, which is zlib-compressed whatever it saves.
QByteArray resourceList()
{
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement("RCC");
    xml.writeAttribute("version", "1.0");
    xml.writeStartElement("qresource");
    xml.writeAttribute("prefix", "/");
    for (const qmres::ResourceFile& file : qmres::resourceFiles()) {
        xml.writeStartElement("file");
        if (file.path == kPcLogo) {
            xml.writeAttribute("compression-algorithm", "zlib");
            xml.writeAttribute("threshold", "0");
        } else {
            xml.writeAttribute("compression-algorithm", "none");
        }
        xml.writeCharacters(file.path);
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return text;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-resources OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (const qmres::ResourceFile& file : qmres::resourceFiles())
        if (!writeFile(folder + '/' + file.path, fileBytes(file)))
            return 1;
    if (!qmres::allGlyphsFound())
        return 1;
    return writeFile(folder + "/resources.qrc", resourceList()) ? 0 : 1;
}

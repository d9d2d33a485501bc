// lindrel-artwork: renders one SVG source into the bundle's pictures.
//
//   lindrel-artwork png  SOURCE.svg OUTPUT.png WIDTH HEIGHT   writes OUTPUT.png and OUTPUT@2x.png
//   lindrel-artwork icns SOURCE.svg OUTPUT.icns               writes PNG-based ic07 and ic08 entries
//
// Exit status 0 on success, 1 on any failure (with a message on standard error).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QStringList>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtEndian>

#include <array>
#include <cstdio>
#include <optional>

#include <zlib.h>

namespace {

void fail(const QString& message) {
    std::fprintf(stderr, "lindrel-artwork: %s\n", qPrintable(message));
}

std::optional<QImage> render(QSvgRenderer& svg, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    // PNG stores straight alpha; converting here keeps soft edges exact. A picture without any
    // transparency is stored without an alpha channel: a smaller file, quicker to decode.
    QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < straight.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        for (int x = 0; x < straight.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                return straight;
            }
        }
    }
    return straight.convertToFormat(QImage::Format_RGB32);
}

void appendBigEndian32(QByteArray& bytes, quint32 value) {
    char raw[4];
    qToBigEndian(value, raw);
    bytes.append(raw, 4);
}

void appendPngChunk(QByteArray& png, const char* type, const QByteArray& data) {
    appendBigEndian32(png, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    appendBigEndian32(
        png, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// PNG, 8 bits a channel, RGB for an opaque picture and RGBA otherwise. Every row is stored
// unfiltered and the whole compressed at zlib's best level: for this artwork that is both smaller
// and about twice as quick to decode at start-up as the adaptive filters Qt's writer chooses.
std::optional<QByteArray> encodePng(const QImage& image) {
    const bool alpha = image.hasAlphaChannel();
    const QImage pixels = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (pixels.isNull()) {
        return std::nullopt;
    }
    const qsizetype rowBytes = qsizetype(pixels.width()) * (alpha ? 4 : 3);
    QByteArray rows;
    rows.reserve((rowBytes + 1) * pixels.height());
    for (int y = 0; y < pixels.height(); ++y) {
        rows.append('\0'); // filter type None
        rows.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), rowBytes);
    }
    uLongf compressedSize = compressBound(uLong(rows.size()));
    QByteArray compressed(qsizetype(compressedSize), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize,
                  reinterpret_cast<const Bytef*>(rows.constData()), uLong(rows.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return std::nullopt;
    }
    compressed.resize(qsizetype(compressedSize));

    QByteArray header;
    appendBigEndian32(header, quint32(pixels.width()));
    appendBigEndian32(header, quint32(pixels.height()));
    header.append(char(8));             // bits a channel
    header.append(char(alpha ? 6 : 2)); // colour type: RGBA or RGB
    header.append(3, '\0');             // deflate, adaptive filtering method, no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendPngChunk(png, "IHDR", header);
    appendPngChunk(png, "IDAT", compressed);
    appendPngChunk(png, "IEND", QByteArray());

    // The file must read back as the very picture.
    const QImage check = QImage::fromData(png, "PNG");
    if (check.isNull() || check.convertToFormat(pixels.format()) != pixels) {
        return std::nullopt;
    }
    return png;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// "Name.png" -> "Name@2x.png", the name under which the double-size picture is looked up.
QString retinaPath(const QString& path) {
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("@2x.") + info.suffix());
}

bool writePngPair(QSvgRenderer& svg, const QString& output, QSize logical) {
    for (const auto& [path, size] :
         {std::pair{output, logical}, std::pair{retinaPath(output), logical * 2}}) {
        const auto image = render(svg, size);
        const auto png = image ? encodePng(*image) : std::nullopt;
        if (!png) {
            fail(QStringLiteral("cannot render %1 at %2x%3").arg(path).arg(size.width()).arg(size.height()));
            return false;
        }
        if (!writeFile(path, *png)) {
            return false;
        }
    }
    return true;
}

struct IcnsEntry {
    const char* type;
    int pixels;
};

// The PNG-carrying types of the sizes the icons are drawn at: 128 pixels for their 128-point views,
// and 256 for the same views on screens of pixel ratio 2. Larger pictures would only cost start-up
// time and memory. Smallest first, as Apple's tools write them.
constexpr std::array<IcnsEntry, 2> kIcnsEntries{{{"ic07", 128}, {"ic08", 256}}};

bool writeIcns(QSvgRenderer& svg, const QString& output) {
    QByteArray body;
    for (const IcnsEntry& entry : kIcnsEntries) {
        const auto image = render(svg, QSize(entry.pixels, entry.pixels));
        const auto png = image ? encodePng(*image) : std::nullopt;
        if (!png) {
            fail(QStringLiteral("cannot render %1 at %2 pixels").arg(output).arg(entry.pixels));
            return false;
        }
        body.append(entry.type, 4);
        appendBigEndian32(body, quint32(8 + png->size())); // the length counts the entry header
        body.append(*png);
    }
    QByteArray file("icns");
    appendBigEndian32(file, quint32(8 + body.size()));
    file.append(body);
    if (!writeFile(output, file)) {
        return false;
    }

    // The application reads icons through Qt's icns plugin, so the container must pass it too.
    QImageReader reader(output, "icns");
    if (reader.imageCount() != int(kIcnsEntries.size())) {
        fail(QStringLiteral("%1 does not read back as icns (%2); is Qt's icns image plugin installed?")
                 .arg(output, reader.errorString()));
        return false;
    }
    for (int i = 0; i < reader.imageCount(); ++i) {
        reader.jumpToImage(i);
        const QImage image = reader.read();
        if (image.isNull()) {
            fail(QStringLiteral("%1: entry %2 does not decode: %3")
                     .arg(output)
                     .arg(i)
                     .arg(reader.errorString()));
            return false;
        }
    }
    return true;
}

int usage() {
    fail(QStringLiteral("usage: lindrel-artwork png SOURCE.svg OUTPUT.png WIDTH HEIGHT\n"
                        "       lindrel-artwork icns SOURCE.svg OUTPUT.icns"));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // Runs inside the build, where there is no display. The offscreen platform also wants a runtime
    // folder; a private one keeps the build log free of its warning when the session has none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid()) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    }
    QGuiApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 3) {
        return usage();
    }
    const QString& mode = args[0];
    QSvgRenderer svg(args[1]);
    if (!svg.isValid()) {
        fail(QStringLiteral("cannot read SVG %1").arg(args[1]));
        return 1;
    }

    if (mode == QLatin1String("png") && args.size() == 5) {
        bool okWidth = false;
        bool okHeight = false;
        const QSize logical(args[3].toInt(&okWidth), args[4].toInt(&okHeight));
        if (!okWidth || !okHeight || logical.isEmpty()) {
            return usage();
        }
        return writePngPair(svg, args[2], logical) ? 0 : 1;
    }
    if (mode == QLatin1String("icns") && args.size() == 3) {
        return writeIcns(svg, args[2]) ? 0 : 1;
    }
    return usage();
}

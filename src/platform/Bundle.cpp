#include "Bundle.h"

#include "Files.h"
#include "Host.h"
#include "PropertyList.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QTranslator>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace lindrel::platform {

namespace {

const char* const kStringTableContext = "Localizable";
// Compiled string tables in Contents/Resources: Lindrel_<language>.qm.
const char* const kStringTableFile = "Lindrel";

constexpr int kMaxPictureSide = 16384;

quint32 bigEndian32(const char* bytes) {
    return qFromBigEndian<quint32>(bytes);
}

// The size a PNG's header gives, from its first 24 bytes; invalid when they are not a PNG's.
QSize pngSize(const QByteArray& head) {
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (head.size() < 24 || !head.startsWith(QByteArrayView(signature, 8)) || head.mid(12, 4) != "IHDR")
        return QSize();
    const quint32 width = bigEndian32(head.constData() + 16);
    const quint32 height = bigEndian32(head.constData() + 20);
    if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide)
        return QSize();
    return QSize(int(width), int(height));
}

// A picture file: a PNG (its size from its header), or a picture of another format that Qt reads.
std::optional<ImageSource> pictureFile(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (const QSize size = pngSize(file.read(24)); size.isValid())
        return ImageSource{path, 0, -1, size, QByteArrayLiteral("png")};
    file.close();
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        return std::nullopt;
    return ImageSource{path, 0, -1, size, QByteArray()};
}

// The PNG pictures of an .icns file: a header ("icns", total length) and entries of a four-letter
// type, a length that counts the entry's own 8 bytes, and data. Entries of other kinds (the old
// bitmap types, JPEG 2000) are passed over; a length that runs past the file ends the walk.
QList<ImageSource> icnsPictures(const QString& path) {
    QList<ImageSource> pictures;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return pictures;
    const QByteArray header = file.read(8);
    if (header.size() != 8 || !header.startsWith("icns"))
        return pictures;
    const qint64 end = std::min<qint64>(bigEndian32(header.constData() + 4), file.size());
    qint64 position = 8;
    while (position + 8 <= end && file.seek(position)) {
        const QByteArray entry = file.read(8 + 24);
        if (entry.size() < 8)
            break;
        const qint64 length = bigEndian32(entry.constData() + 4);
        if (length < 8 || position + length > end)
            break;
        if (const QSize size = pngSize(entry.mid(8)); size.isValid() && length - 8 >= 24)
            pictures.append(ImageSource{path, position + 8, length - 8, size, QByteArrayLiteral("png")});
        position += length;
    }
    return pictures;
}

// An .icns file of no PNG pictures that Qt's icns plugin reads: its largest picture, decoded.
QImage largestPicture(const QString& path) {
    QImageReader reader(path);
    QImage best;
    do {
        QImage picture = reader.read();
        if (!picture.isNull() &&
            qint64(picture.width()) * picture.height() > qint64(best.width()) * best.height())
            best = std::move(picture);
    } while (reader.jumpToNextImage());
    return best;
}

qint64 area(const QSize& size) {
    return qint64(size.width()) * size.height();
}

} // namespace

Bundle::Bundle(QString bundlePath) : path_(std::move(bundlePath)) {}

Bundle::~Bundle() {
    // The translator removes itself from the application when it is destroyed.
}

Bundle& Bundle::main() {
    static QMutex mutex;
    static std::unique_ptr<Bundle> bundle;
    static uint64_t builtFor = 0;
    QMutexLocker lock(&mutex);
    if (!bundle || builtFor != Host::generation()) {
        bundle = std::make_unique<Bundle>(Host::config().bundlePath);
        builtFor = Host::generation();
    }
    return *bundle;
}

QString Bundle::resourcePath() const {
    return path_ + QStringLiteral("/Contents/Resources");
}

QString Bundle::pathForResource(const QString& name, const QString& type) const {
    if (name.isEmpty())
        return QString();
    QString file = resourcePath() + u'/' + name;
    QString extension = type;
    if (extension.startsWith(u'.'))
        extension.remove(0, 1);
    if (!extension.isEmpty())
        file += u'.' + extension;
    return pathKind(file) == PathKind::None ? QString() : file;
}

QVariant Bundle::objectForInfoDictionaryKey(const QString& key) const {
    QMutexLocker lock(&mutex_);
    if (!infoLoaded_) {
        info_ = readDictionaryFile(path_ + QStringLiteral("/Contents/Info.plist")).value_or(QVariantMap());
        infoLoaded_ = true;
    }
    return info_.value(key);
}

ImagePtr Bundle::imageNamed(const QString& name) const {
    if (name.isEmpty())
        return nullptr;
    QMutexLocker lock(&mutex_);
    if (ImagePtr held = images_.value(name).lock())
        return held;

    const QFileInfo named(name);
    QStringList candidates;
    if (named.suffix().isEmpty())
        candidates << name + QStringLiteral(".png") << name + QStringLiteral(".icns");
    else
        candidates << name;

    for (const QString& candidate : std::as_const(candidates)) {
        const QString path = pathForResource(candidate, QString());
        const QString suffix = QFileInfo(candidate).suffix();
        ImagePtr image;
        if (suffix.compare(u"icns", Qt::CaseInsensitive) == 0) {
            // The icon's size is that of its largest picture.
            const QList<ImageSource> pictures = path.isEmpty() ? QList<ImageSource>() : icnsPictures(path);
            if (!pictures.isEmpty()) {
                const auto largest =
                    std::max_element(pictures.cbegin(), pictures.cend(), [](const auto& a, const auto& b) {
                        return area(a.pixels) < area(b.pixels);
                    });
                image = std::make_shared<Image>(pictures, QSizeF(largest->pixels));
            } else if (!path.isEmpty()) {
                QImage picture = largestPicture(path);
                if (!picture.isNull())
                    image = std::make_shared<Image>(std::move(picture));
            }
        } else {
            // A high-resolution partner "name@2x.ext" beside (or instead of) the plain file.
            const auto one = pictureFile(path);
            const auto two = pictureFile(
                pathForResource(candidate.chopped(suffix.size() + 1) + QStringLiteral("@2x"), suffix));
            QList<ImageSource> pictures;
            for (const auto& picture : {one, two})
                if (picture)
                    pictures.append(*picture);
            if (!pictures.isEmpty())
                image =
                    std::make_shared<Image>(pictures, one ? QSizeF(one->pixels) : QSizeF(two->pixels) / 2.0);
        }
        if (!image)
            continue;

        images_.removeIf([](const auto& entry) { return entry.value().expired(); });
        images_.insert(name, image);
        return image;
    }
    return nullptr;
}

bool Bundle::loadLocalizations() {
    // The table of the user's language (the system locale's), most specific name first; English
    // for any other language, or when the table of the user's language is missing or unreadable.
    const QLocale locale = QLocale::system();
    QStringList names;
    if (locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage) {
        names << locale.name() << QLocale::languageToCode(locale.language());
    }
    names << QStringLiteral("en");
    names.removeDuplicates();

    auto translator = std::make_unique<QTranslator>();
    const QString folder = resourcePath();
    bool loaded = false;
    for (const QString& name : std::as_const(names)) {
        const QString file =
            folder + u'/' + QLatin1String(kStringTableFile) + u'_' + name + QStringLiteral(".qm");
        if (existsAtPath(file) && translator->load(file)) {
            loaded = true;
            break;
        }
    }

    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    if (!loaded || !QCoreApplication::instance())
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    translator_ = std::move(translator);
    return true;
}

QString Bundle::localizedString(const QString& key) {
    const QByteArray source = key.toUtf8();
    return QCoreApplication::translate(kStringTableContext, source.constData());
}

} // namespace lindrel::platform

#include "Bundle.h"

#include "Files.h"
#include "Host.h"
#include "PropertyList.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QTranslator>

namespace lindrel::platform {

namespace {

const char* const kStringTableContext = "Localizable";
// Compiled string tables in Contents/Resources: Lindrel_<language>.qm.
const char* const kStringTableFile = "Lindrel";

// The largest picture in the file (an .icns holds several); a null image when none can be read.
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
        const QFileInfo file(candidate);
        const QString onePath = pathForResource(candidate, QString());
        // A high-resolution partner "name@2x.ext" beside (or instead of) the plain file.
        const QString suffix = file.suffix();
        const QString twoPath =
            suffix.compare(u"icns", Qt::CaseInsensitive) == 0
                ? QString()
                : pathForResource(candidate.chopped(suffix.size() + 1) + QStringLiteral("@2x"), suffix);
        const QImage one = onePath.isEmpty() ? QImage() : largestPicture(onePath);
        const QImage two = twoPath.isEmpty() ? QImage() : largestPicture(twoPath);
        if (one.isNull() && two.isNull())
            continue;

        const bool twoIsBest = qint64(two.width()) * two.height() > qint64(one.width()) * one.height();
        auto image = std::make_shared<Image>(twoIsBest ? two : one);
        image->setSize(one.isNull() ? QSizeF(two.size()) / 2.0 : QSizeF(one.size()));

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

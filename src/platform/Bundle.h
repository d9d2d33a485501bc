#pragma once

#include "Image.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <memory>

class QTranslator;

namespace lindrel::platform {

// The application bundle: Lindrel.app/Contents/{MacOS,Resources,Info.plist}.
class Bundle {
public:
    explicit Bundle(QString bundlePath);
    ~Bundle();

    // The bundle of Host::config().bundlePath; rebuilt when the configuration changes.
    static Bundle& main();

    QString bundlePath() const { return path_; }
    QString resourcePath() const; // Contents/Resources

    // pathForResource:ofType: — empty when there is no such file.
    QString pathForResource(const QString& name, const QString& type) const;

    // objectForInfoDictionaryKey: from Contents/Info.plist; invalid when absent.
    QVariant objectForInfoDictionaryKey(const QString& key) const;

    // imageNamed: — "Alert.png" (with "Alert@2x.png" when present), "Installer.icns". While a
    // caller holds the image, the same name yields the same object. nullptr when missing. A name
    // without an extension is looked for as .png, then .icns. The image's size starts as its
    // one-times size: the plain file's, or half the @2x one's; for a file of several pictures
    // (.icns), its largest.
    ImagePtr imageNamed(const QString& name) const;

    // Loads the compiled string table for the user's language, that of the system locale
    // (English when the bundle has no table for it), and installs it in the application. Safe to
    // call again. The tables are Qt's compiled ones, Contents/Resources/Lindrel_<language>.qm
    // ("Lindrel_de.qm"; "Lindrel_pt_BR.qm" before "Lindrel_pt.qm"), with their messages in the
    // context "Localizable". False when no table was installed.
    bool loadLocalizations();

    // localizedStringForKey:value:"" table:nil — a key missing from the table yields the key.
    static QString localizedString(const QString& key);

private:
    mutable QMutex mutex_; // guards the caches below
    QString path_;
    mutable QVariantMap info_;
    mutable bool infoLoaded_ = false;
    mutable QHash<QString, std::weak_ptr<Image>> images_;
    std::unique_ptr<QTranslator> translator_;
};

} // namespace lindrel::platform

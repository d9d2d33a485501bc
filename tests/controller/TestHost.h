#pragma once

#include "platform/Host.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <optional>

// A simulated host in a temporary folder with exactly the files a case needs. The application
// bundle is the one the build made, linked into H/Volumes/Lindrel so the package beside it can be
// there or not.
class TestHost {
public:
    TestHost();

    QString root() const { return dir_.path(); }
    QString path(const QString& absolute) const; // H + absolute

    void setProductVersion(const std::optional<QString>& version); // nullopt: no version file
    void setHostApplicationInstalled(bool installed);
    void setPackagePresent(bool present, bool asFolder = false);
    void writeFile(const QString& absolute, const QByteArray& bytes);
    void writePlist(const QString& absolute, const QVariant& value, bool binary = false);

    lindrel::platform::HostConfig config;

    // Configures the process for this host (and resets the process-wide flags between cases).
    void activate();

private:
    QTemporaryDir dir_;
};

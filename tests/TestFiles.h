#pragma once

// Writing fixture files from a test: every step checked, so a fixture that could not be laid out
// fails the test where it happened.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

namespace testfiles {

// Call through QVERIFY-style checks only from a test function (a failure returns from it).
inline void writeFile(const QString& path, const QByteArray& contents, mode_t mode = 0644) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(contents), contents.size());
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace testfiles

#pragma once

#include <QString>
#include <QStringList>

namespace lindrel::sandbox {

// Lays out the pictures in a grid, in order, each scaled down to a thumbnail and captioned with its
// file name, and saves the grid as PNG to `sheetFile`. Needs a QGuiApplication (for the font);
// false and a reason when a picture cannot be read or the sheet cannot be saved.
bool makeContactSheet(const QStringList& pictures, const QString& sheetFile, QString* error);

} // namespace lindrel::sandbox

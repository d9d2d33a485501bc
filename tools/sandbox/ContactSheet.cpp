/*
 * Builds one PNG from a list of pictures in two passes. The first reads and shrinks them all, so
 * an unreadable picture ends the work before anything is drawn or written. The second draws each
 * into an equal cell, whose size comes from the largest thumbnail and the font's line height, so
 * measuring has to finish before the sheet is allocated. Thumbnails and paths share one index,
 * which gives both the cell and the caption.
 */
#include "ContactSheet.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lindrel::sandbox {

namespace {

// Room for a window of the wizard at a readable size; smaller pictures keep their own size.
constexpr int ThumbnailWidth = 400;
constexpr int ThumbnailHeight = 320;
constexpr int Margin = 16;
constexpr int CaptionGap = 6;

bool fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

} // namespace

bool makeContactSheet(const QStringList& pictures, const QString& sheetFile, QString* error) {
    if (pictures.isEmpty())
        return fail(error, QStringLiteral("no pictures for the contact sheet"));

    QList<QImage> thumbnails;
    for (const QString& picture : pictures) {
        QImageReader reader(picture);
        QImage image = reader.read();
        if (image.isNull())
            return fail(error,
                        QStringLiteral("cannot read the picture %1: %2").arg(picture, reader.errorString()));
        // Scaling only when a side is too long keeps small pictures from being enlarged. An 800 x
        // 400 picture becomes 400 x 200: the width sets the factor and the height follows.
        if (image.width() > ThumbnailWidth || image.height() > ThumbnailHeight)
            image =
                image.scaled(ThumbnailWidth, ThumbnailHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        thumbnails << image;
    }

    // As square a grid as the count allows: 7 pictures make 3 columns of up to 3 rows.
    const int count = static_cast<int>(pictures.size());
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    // Rounds up so that a part-filled last row counts: 7 pictures in 3 columns give (7 + 2) / 3 =
    // 3 rows.
    const int rows = (count + columns - 1) / columns;

    QFont font;
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    const int captionHeight = metrics.height();
    int cellWidth = 0;
    int thumbnailHeight = 0;
    for (const QImage& thumbnail : std::as_const(thumbnails)) {
        cellWidth = std::max(cellWidth, thumbnail.width());
        thumbnailHeight = std::max(thumbnailHeight, thumbnail.height());
    }
    const int cellHeight = thumbnailHeight + CaptionGap + captionHeight;

    // One margin before the first cell and one after each: 3 columns of 400 make 16 + 3 * 416 =
    // 1264 pixels.
    QImage sheet(Margin + columns * (cellWidth + Margin), Margin + rows * (cellHeight + Margin),
                 QImage::Format_RGB32);
    sheet.fill(QColor(0xe6, 0xe6, 0xe6));
    QPainter painter(&sheet);
    painter.setFont(font);
    for (int i = 0; i < count; ++i) {
        const QImage& thumbnail = thumbnails.at(i);
        const int left = Margin + (i % columns) * (cellWidth + Margin);
        const int top = Margin + (i / columns) * (cellHeight + Margin);
        // Centred at the top of its cell, framed so that a white window stands out.
        const QPoint at(left + (cellWidth - thumbnail.width()) / 2, top);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size,
        // so this outline runs just outside the picture.
        painter.drawRect(QRect(at - QPoint(1, 1), thumbnail.size() + QSize(1, 1)));
        painter.drawImage(at, thumbnail);
        painter.setPen(Qt::black);
        const QString caption = QFileInfo(pictures.at(i)).completeBaseName();
        painter.drawText(QRect(left, top + thumbnail.height() + CaptionGap, cellWidth, captionHeight),
                         Qt::AlignHCenter | Qt::AlignTop,
                         metrics.elidedText(caption, Qt::ElideMiddle, cellWidth));
    }
    painter.end();

    if (!sheet.save(sheetFile, "PNG"))
        return fail(error, QStringLiteral("cannot save the contact sheet to %1").arg(sheetFile));
    return true;
}

} // namespace lindrel::sandbox

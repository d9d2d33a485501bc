#pragma once

#include <QByteArrayView>

class QTextDocument;

namespace lindrel::platform {

// Replaces the document's content with the RTF text in `rtf`, keeping fonts, styles and paragraphs.
// Never fails: bytes that are not RTF show as their readable text.
void readRtf(QByteArrayView rtf, QTextDocument& document);

} // namespace lindrel::platform

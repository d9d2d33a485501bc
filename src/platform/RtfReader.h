#pragma once

#include <QByteArrayView>

class QTextDocument;

namespace lindrel::platform {

// Replaces the document's content with the RTF text in `rtf`, keeping fonts, bold, italic,
// underline, sizes, colours, alignment, indents and paragraphs. Never fails: bytes that are not
// RTF show as their readable text.
//
// Indents are RTF twips shown as points (twips / 20); font sizes are points. Runs in time and
// memory linear in the input: groups nest at most 256 deep (deeper groups share one saved state),
// numeric parameters saturate at 32 bits, and the font and colour tables keep at most 4096 entries.
void readRtf(QByteArrayView rtf, QTextDocument& document);

} // namespace lindrel::platform

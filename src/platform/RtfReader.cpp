// Plain-text stand-in until the full reader lands: keeps the words and paragraphs, drops control
// words, groups and styles.
#include "RtfReader.h"

#include <QTextDocument>

#include <cctype>

namespace lindrel::platform {

void readRtf(QByteArrayView rtf, QTextDocument& document) {
    QString text;
    int depth = 0;
    int skipFrom = -1; // depth of a destination whose text is not shown
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
            if (rtf.sliced(i).startsWith("{\\*") || rtf.sliced(i).startsWith("{\\fonttbl") ||
                rtf.sliced(i).startsWith("{\\colortbl") || rtf.sliced(i).startsWith("{\\info"))
                if (skipFrom < 0)
                    skipFrom = depth;
            continue;
        }
        if (c == '}') {
            if (depth == skipFrom)
                skipFrom = -1;
            depth = qMax(0, depth - 1);
            continue;
        }
        if (c == '\r' || c == '\n')
            continue;
        if (c != '\\') {
            if (skipFrom < 0)
                text += QChar::fromLatin1(c);
            continue;
        }
        if (i + 1 >= rtf.size())
            break;
        const char next = rtf[i + 1];
        if (next == '\'' && i + 3 < rtf.size()) {
            bool ok = false;
            const uint code = QByteArray(rtf.sliced(i + 2, 2).data(), 2).toUInt(&ok, 16);
            if (ok && skipFrom < 0)
                text += QChar::fromLatin1(char(code));
            i += 3;
            continue;
        }
        if (!std::isalpha(uchar(next))) {
            if (skipFrom < 0 && (next == '\\' || next == '{' || next == '}'))
                text += QChar::fromLatin1(next);
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < rtf.size() && std::isalpha(uchar(rtf[end])))
            ++end;
        const QByteArrayView word = rtf.sliced(i + 1, end - i - 1);
        while (end < rtf.size() && (rtf[end] == '-' || std::isdigit(uchar(rtf[end]))))
            ++end;
        if (end < rtf.size() && rtf[end] == ' ')
            ++end;
        if (skipFrom < 0 && (word == "par" || word == "line"))
            text += QLatin1Char('\n');
        if (skipFrom < 0 && word == "tab")
            text += QLatin1Char('\t');
        i = end - 1;
    }
    if (!rtf.startsWith("{\\rtf"))
        text = QString::fromUtf8(rtf);
    document.setPlainText(text);
}

} // namespace lindrel::platform

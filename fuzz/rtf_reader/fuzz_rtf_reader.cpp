// Arbitrary bytes through the RTF reader into a document, which is then laid out as the terms panel
// would. Checks that only showable characters reach the document, that its size stays in
// proportion to the input, and that reading the same bytes into the now filled document replaces
// its content with exactly the same text and formats.

#include "platform/RtfReader.h"

#include "FuzzCheck.h"

#include <QByteArrayView>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>

namespace {

using fuzzcheck::check;
using fuzzcheck::fail;

bool isShowable(char16_t c) {
    if (c < 0x20)
        return c == '\t';
    if (c >= 0x7F && c < 0xA0)
        return false;
    if (c >= 0xFDD0 && c <= 0xFDEF)
        return false;
    return c != 0xFFFC && c != 0xFFFE && c != 0xFFFF;
}

void checkText(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        check(isShowable(c.unicode()), "only showable characters");
        if (c.isHighSurrogate()) {
            check(i + 1 < text.size() && text[i + 1].isLowSurrogate(), "high surrogate has its pair");
            ++i;
        } else {
            check(!c.isLowSurrogate(), "no lone low surrogate");
        }
    }
}

} // namespace

// Fontconfig, which Qt's font database loads for the layout, keeps its parsed configuration and
// font sets until exit. Matches allocations made inside that uninstrumented library only.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One application for the whole run: the document's fonts need it. Qt gets arguments of its
    // own so that it does not take any of libFuzzer's.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_rtf_reader";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView rtf(reinterpret_cast<const char*>(data), qsizetype(size));
    QTextDocument document;
    lindrel::platform::readRtf(rtf, document);

    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        checkText(block.text());
    // A character takes at least one input byte, a paragraph break at least two; a byte of a code
    // page decodes to at most a pair.
    check(document.characterCount() <= 2 * qsizetype(size) + 1, "document in proportion to the input");

    // Laid out at the terms panel's width.
    document.setTextWidth(480);
    check(document.size().height() >= 0, "layout gives a size");

    const QString html = document.toHtml();
    const int blocks = document.blockCount();
    lindrel::platform::readRtf(rtf, document);
    check(document.blockCount() == blocks, "reading again gives the same paragraphs");
    check(document.toHtml() == html, "reading again gives the same text and formats");
    return 0;
}

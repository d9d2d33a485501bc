/*
 * Feeds RTF, plain text and noise to readRtf and checks the QTextDocument it fills. Results are
 * flattened to short strings before comparison: blocksText for the text, the two describe
 * functions for character and block formats, so a data row can state its expectation in one
 * literal. Character formats are looked up by a marker in the text, block formats by paragraph
 * number. Two tests with seeded generators check general rules on input that nobody wrote by hand,
 * and the last one reads the real licence text.
 */
#include "platform/RtfReader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace lindrel::platform;

namespace {

// The document's text, one line per block; breaks inside a block stay as they are.
QString blocksText(const QTextDocument& document) {
    // A \line stays inside its block as U+2028 while blocks are joined with a newline, so "a\line
    // b" and "a\par b" give different strings.
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines.join(u'\n');
}

// Uses a new document for each call, so nothing from an earlier input can show up in the result.
// replacesContent covers reuse of a document.
QString read(const QByteArray& rtf) {
    QTextDocument document;
    readRtf(rtf, document);
    return blocksText(document);
}

QString underlineName(QTextCharFormat::UnderlineStyle style) {
    switch (style) {
    case QTextCharFormat::SingleUnderline:
        return QStringLiteral("u");
    case QTextCharFormat::DotLine:
        return QStringLiteral("u-dot");
    case QTextCharFormat::DashUnderline:
        return QStringLiteral("u-dash");
    case QTextCharFormat::WaveUnderline:
        return QStringLiteral("u-wave");
    default:
        // A style without a short name appears by number, so a mismatch still tells which style
        // was found.
        return QStringLiteral("u%1").arg(int(style));
    }
}

// "b i s u 12pt 'Family' #rrggbb", each part present only when set.
QString describe(const QTextCharFormat& format) {
    QStringList parts;
    if (format.fontWeight() >= QFont::Bold)
        parts << QStringLiteral("b");
    if (format.fontItalic())
        parts << QStringLiteral("i");
    if (format.fontStrikeOut())
        parts << QStringLiteral("s");
    if (format.underlineStyle() != QTextCharFormat::NoUnderline)
        parts << underlineName(format.underlineStyle());
    // The size is added even when unset, as 0pt. A run that was found therefore never has an empty
    // description, which keeps it apart from the empty result of formatOf.
    parts << QString::number(format.fontPointSize()) + QStringLiteral("pt");
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty())
        parts << u'\'' + families.join(u',') + u'\'';
    // Text in the automatic colour has no brush set and gets no colour part; explicit black would
    // show as #000000.
    if (format.foreground().style() != Qt::NoBrush)
        parts << format.foreground().color().name();
    return parts.join(u' ');
}

// "left li0 ri0 fi0": alignment, then left, right and first-line indent in points.
QString describe(const QTextBlockFormat& format) {
    QString alignment;
    // The mask drops vertical flags, which would otherwise keep the value from matching a case. Qt
    // reports a block without an alignment as left, so "left" covers both unset and explicit.
    switch (format.alignment() & Qt::AlignHorizontal_Mask) {
    case Qt::AlignHCenter:
        alignment = QStringLiteral("center");
        break;
    case Qt::AlignRight:
        alignment = QStringLiteral("right");
        break;
    case Qt::AlignJustify:
        alignment = QStringLiteral("justify");
        break;
    case Qt::AlignLeft:
        alignment = QStringLiteral("left");
        break;
    default:
        alignment = QString::number(int(format.alignment()));
    }
    return QStringLiteral("%1 li%2 ri%3 fi%4")
        .arg(alignment)
        .arg(format.leftMargin())
        .arg(format.rightMargin())
        .arg(format.textIndent());
}

// The format of the run holding `marker`; an empty description when no run holds it.
QString formatOf(const QTextDocument& document, const QString& marker) {
    // A fragment is a stretch of text in one format. A marker that crosses a change of format lies
    // in no single fragment and is not found, so markers must be chosen within one run.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            if (fragment.fragment().text().contains(marker))
                return describe(fragment.fragment().charFormat());
    return {};
}

// Bytes with NULs inside.
template <size_t N> QByteArray bytes(const char (&text)[N]) {
    // N includes the NUL that ends the literal, hence N - 1. Constructing from the pointer alone
    // would stop at the first NUL inside.
    return QByteArray(text, qsizetype(N - 1));
}

// Wraps the text in balanced groups: nested(2, "x") is "{{x}}".
QByteArray nested(int depth, const QByteArray& inner) {
    return QByteArray(depth, '{') + inner + QByteArray(depth, '}');
}

// Accepts tab, newline and whatever lies outside the control ranges 00-1F and 7F-9F. A carriage
// return is refused; the replacement character U+FFFD passes, since undecodable bytes are meant to
// show as that.
bool onlyShownCharacters(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c == u'\t' || c == u'\n' ||
               (c.unicode() >= 0x20 && (c.unicode() < 0x7F || c.unicode() >= 0xA0));
    });
}

// RTF-looking noise: groups, control words with and without parameters, escapes, \u words and raw
// bytes, none of which can stand for a backslash or a brace in the text.
QByteArray noise(QRandomGenerator& random, int tokens) {
    // The opening group makes the reader treat the rest as RTF. It is not closed on purpose, and a
    // random '}' may close it early, after which further text no longer counts.
    QByteArray out = "{\\rtf1 ";
    for (int i = 0; i < tokens; ++i) {
        switch (random.bounded(7)) {
        case 0:
            out += '{';
            break;
        case 1:
            out += '}';
            break;
        case 2: {
            out += '\\';
            // Not \u, whose parameter could run on into the digits of the next token.
            QByteArray word;
            do {
                word.clear();
                // The upper bound is exclusive, so a word has one to nine letters. Some of them
                // will be real control words by chance.
                const int letters = random.bounded(1, 10);
                for (int j = 0; j < letters; ++j)
                    word += char('a' + random.bounded(26));
            } while (word == "u");
            out += word;
            // With neither a parameter nor a space the next token may join the word, which is
            // wanted: the reader has to find the end of a word by itself.
            if (random.bounded(2))
                out += QByteArray::number(random.bounded(-100000, 100000));
            if (random.bounded(2))
                out += ' ';
            break;
        }
        case 3: {
            int byte = 0;
            do
                byte = random.bounded(256);
            while (byte == '\\' || byte == '{' || byte == '}');
            // The escape takes exactly two hex digits, so 7 is written as 07; a single digit would
            // draw in the next character.
            out += "\\'" + QByteArray::number(byte, 16).rightJustified(2, '0');
            break;
        }
        case 4: {
            int unit = 0;
            // Covers both ways of writing a UTF-16 unit, signed and unsigned, lone surrogates
            // included. A negative value stands for itself plus 65536, at least 32768, so it can
            // never become one of the three excluded characters.
            do
                unit = random.bounded(-32768, 65536);
            while (unit == '\\' || unit == '{' || unit == '}');
            out += "\\u" + QByteArray::number(unit) + '?';
            break;
        }
        case 5:
            // The bound 8 is the number of characters in the literal and must change with it. An
            // escaped backslash or brace may not be added, because the noise test takes those
            // characters in the text for leaked syntax.
            out += "\\" + QByteArray(1, "~-_*\r\n:|"[random.bounded(8)]);
            break;
        default: {
            char byte = 0;
            // Raw bytes include NUL, line ends and the upper half, where the code page decides
            // what they mean.
            do
                byte = char(random.bounded(256));
            while (byte == '\\' || byte == '{' || byte == '}');
            out += byte;
        }
        }
    }
    return out;
}

} // namespace

// The _data functions supply rows for the test of the same name. There is no shared state: each
// test makes its own document.
class TestRtfReader : public QObject {
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void charFormat_data();
    void charFormat();
    void blockFormat_data();
    void blockFormat();
    void noiseShowsNoControlWords();
    void randomBytesShowReadableText();
    void replacesContent();
    void licenseFile();
};

// Backslashes are doubled for C++, so "\\'e9" reaches the reader as \'e9. Expected strings hold
// one line per block.
void TestRtfReader::text_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    // Structure.
    QTest::newRow("plain run") << QByteArray("{\\rtf1\\ansi Hello world}") << u"Hello world"_qs;
    // The first space after a control word only ends it. After \b0 there are two, so the second is
    // the blank between the words.
    QTest::newRow("delimiting space eaten, next one kept")
        << QByteArray("{\\rtf1 \\b Hello\\b0  world}") << u"Hello world"_qs;
    QTest::newRow("raw line ends are not text") << QByteArray("{\\rtf1 Hel\r\nlo\n}") << u"Hello"_qs;
    // \par ends a paragraph and does not start one; the last \par must not leave an empty block
    // behind.
    QTest::newRow("paragraphs, no empty one after the last")
        << QByteArray("{\\rtf1 a\\par b\\par}") << u"a\nb"_qs;
    QTest::newRow("empty paragraph kept") << QByteArray("{\\rtf1 a\\par\\par b}") << u"a\n\nb"_qs;
    QTest::newRow("backslash line end is a paragraph") << QByteArray("{\\rtf1 a\\\nb}") << u"a\nb"_qs;
    QTest::newRow("line and tab") << QByteArray("{\\rtf1 a\\line b\\tab c}") << u"a\u2028b\tc"_qs;
    QTest::newRow("BOM and blanks before the header") << QByteArray("\xEF\xBB\xBF \r\n{\\rtf1 a}") << u"a"_qs;

    // Escapes and symbols.
    QTest::newRow("escaped braces and backslash") << QByteArray("{\\rtf1 \\{x\\}\\\\}") << u"{x}\\"_qs;
    QTest::newRow("space and hyphen symbols")
        << QByteArray("{\\rtf1 a\\~b\\-c\\_d}") << u"a\u00A0b\u00ADc\u2011d"_qs;
    QTest::newRow("typographic words")
        << QByteArray("{\\rtf1 \\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet}")
        << u"\u2014\u2013\u2018\u2019\u201C\u201D\u2022"_qs;
    QTest::newRow("symbols without meaning") << QByteArray("{\\rtf1 a\\:b\\|c}") << u"abc"_qs;

    // Code pages.
    QTest::newRow("default code page 1252")
        << QByteArray("{\\rtf1 \\'93Hi\\'94 \\'80 \\'e9}") << u"\u201CHi\u201D \u20AC \u00E9"_qs;
    QTest::newRow("ansicpg1251 Cyrillic")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}") << u"Привет"_qs;
    QTest::newRow("raw 8-bit bytes in the code page")
        << QByteArray("{\\rtf1\\ansicpg1251 \xcf\xf0}") << u"Пр"_qs;
    QTest::newRow("unknown code page keeps 1252") << QByteArray("{\\rtf1\\ansicpg99999 \\'e9}") << u"é"_qs;
    // Two bytes make one character here. The second byte of the last pair, 41, is also the letter
    // A, so bytes must be decoded together and not one at a time; the next row writes that byte as
    // a plain A.
    QTest::newRow("CP932 double bytes")
        << QByteArray("{\\rtf1\\ansicpg932 \\'82\\'a0\\'83\\'41}") << u"あア"_qs;
    QTest::newRow("CP932 trail byte written raw") << QByteArray("{\\rtf1\\ansicpg932 \\'83A}") << u"ア"_qs;
    QTest::newRow("CP936 double bytes")
        << QByteArray("{\\rtf1\\ansicpg936 \\'c4\\'e3\\'ba\\'c3}") << u"你好"_qs;
    // The same byte e0 is read twice: as a Cyrillic letter under \f1, whose charset 204 means code
    // page 1251, and as a Latin a with grave under \f0, which falls back to the document's 1252.
    QTest::newRow("font charset chooses the code page")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}"
                      "\\f1 \\'e0\\f0 \\'e0}")
        << u"аà"_qs;
    // iconv keeps the last letter of a run back in case a combining mark follows; every word whole.
    QTest::newRow("Hebrew 1255")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1255 \\'f9\\'ec\\'e5\\'ed {\\b \\'f2\\'e5\\'ec\\'ed}\\par Hi}")
        << u"שלום עולם\nHi"_qs;
    // The undefined byte d9 arrives while the first letter may still be held back. The letter must
    // come out before the replacement character, and the letter after it must survive.
    QTest::newRow("Hebrew 1255, undefined byte after a letter kept back")
        << QByteArray("{\\rtf1\\ansicpg1255 \\'f9\\'d9\\'ec}") << u"ש\uFFFDל"_qs;
    // Tone marks are separate bytes after their letter: ca\'ec is c, a and an acute, read as cá.
    // The letter has to wait for the byte that follows it.
    QTest::newRow("Vietnamese 1258 with combining tone marks")
        << QByteArray("{\\rtf1\\ansicpg1258 Ti\\'ea\\'ecng Vi\\'ea\\'f2t\\par ca\\'ec}")
        << u"Tiếng Việt\ncá"_qs;
    QTest::newRow("Vietnamese 1258 without tone marks")
        << QByteArray("{\\rtf1\\ansicpg1258 th\\'fd {\\i \\'f0\\'f5n}}") << u"thư đơn"_qs;
    // A charset of 0 is a real choice and selects 1252, while a font without one takes the
    // document's 1251. Byte e0 under \f2 is therefore Cyrillic.
    QTest::newRow("fcharset0 is Western in a Cyrillic document, no fcharset is not")
        << QByteArray(
               "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial Cyr;}{\\f1\\fcharset0 Arial;}"
               "{\\f2 Times;}}\\f0 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 \\f1 caf\\'e9 na\\'efve \\f2 \\'e0}")
        << u"Привет café naïve а"_qs;
    // The byte b3 is a greater-or-equal sign in the Symbol font and a superscript three once the
    // group has ended and \f0 applies again.
    QTest::newRow("Symbol font charset")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Times;}{\\f1\\fcharset2 Symbol;}}"
                      "\\f0 if {\\f1 a\\'b3\\'d6D\\'f0} then \\'b3}")
        << u"if α≥√Δ\uFFFD then ³"_qs;
    QTest::newRow("lead byte alone") << QByteArray("{\\rtf1\\ansicpg932 \\'82}") << u"\uFFFD"_qs;
    QTest::newRow("byte 1252 leaves undefined") << QByteArray("{\\rtf1 a\\'81b}") << u"a\uFFFDb"_qs;
    QTest::newRow("escape cut short") << QByteArray("{\\rtf1 a\\'4") << u"a"_qs;
    // The x is not a hex digit, so the broken escape is dropped with its one digit and the x stays
    // as text.
    QTest::newRow("escape with one hex digit") << QByteArray("{\\rtf1 a\\'4xb}") << u"axb"_qs;

    // Unicode.
    QTest::newRow("\\u with one fallback") << QByteArray("{\\rtf1 \\u8364?x}") << u"€x"_qs;
    QTest::newRow("\\uc0 keeps the next character") << QByteArray("{\\rtf1 \\uc0\\u8364?}") << u"€?"_qs;
    // Each \'xx counts as one fallback character although it is four bytes long, so both are
    // skipped and the space before x remains.
    QTest::newRow("\\uc2 skips two escapes")
        << QByteArray("{\\rtf1 \\uc2\\u12354\\'82\\'a0 x}") << u"あ x"_qs;
    QTest::newRow("negative \\u") << QByteArray("{\\rtf1 \\u-24576?}") << u"\uA000"_qs;
    // -10179 + 65536 is D83D and -8694 + 65536 is DE0A; together they make U+1F60A. The halves
    // must be joined across the fallback that stands between them.
    QTest::newRow("surrogate pair") << QByteArray("{\\rtf1 \\u-10179?\\u-8694?}") << u"\U0001F60A"_qs;
    QTest::newRow("lone high surrogate") << QByteArray("{\\rtf1 \\u-10179?x}") << u"\uFFFDx"_qs;
    QTest::newRow("lone low surrogate") << QByteArray("{\\rtf1 \\u-8694?x}") << u"\uFFFDx"_qs;
    QTest::newRow("high surrogate at the end") << QByteArray("{\\rtf1 x\\u-10179?}") << u"x\uFFFD"_qs;
    // Inside the group two characters, "ab", are skipped. The closing brace brings back the count
    // of 1, so only the c goes and the d shows.
    QTest::newRow("skip count scoped to its group")
        << QByteArray("{\\rtf1 {\\uc2\\u8364 ab}\\u8364 cd}") << u"€€d"_qs;
    // Three characters may be skipped but the group ends after one. The rest of the count is given
    // up, or the b would vanish.
    QTest::newRow("fallback ends with the group") << QByteArray("{\\rtf1 {\\uc3\\u8364 a}b}") << u"€b"_qs;
    QTest::newRow("control word is one fallback") << QByteArray("{\\rtf1 \\u8364\\emdash x}") << u"€x"_qs;
    // The three bytes after the delimiting space are data, whatever they look like, and count as
    // one fallback together.
    QTest::newRow("\\bin is one fallback") << QByteArray("{\\rtf1 \\u8364\\bin3 {}\\ x}") << u"€ x"_qs;

    // Destinations.
    QTest::newRow("starred destination skipped")
        << QByteArray("{\\rtf1 {\\*\\unknown hidden}shown}") << u"shown"_qs;
    QTest::newRow("info skipped") << QByteArray("{\\rtf1 {\\info{\\title T}{\\author A}}shown}")
                                  << u"shown"_qs;
    QTest::newRow("stylesheet skipped")
        << QByteArray("{\\rtf1 {\\stylesheet{\\s0 Normal;}{\\s1 Heading;}}shown}") << u"shown"_qs;
    // The four binary bytes are "{}}{". If they were parsed as braces the group would end too
    // early and the hex digits would show as text.
    QTest::newRow("pict skipped, binary data too")
        << QByteArray("{\\rtf1 {\\pict\\pngblip\\bin4 {}}{ 89504e47}shown}") << u"shown"_qs;
    QTest::newRow("header and footer skipped")
        << QByteArray("{\\rtf1 {\\header H}{\\footerl F}shown}") << u"shown"_qs;
    QTest::newRow("tables do not show")
        << QByteArray("{\\rtf1 {\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red1\\green2\\blue3;}shown}")
        << u"shown"_qs;
    // Only a star tells the reader to skip a destination it does not know; without one the text is
    // shown and the word ignored.
    QTest::newRow("unknown destination without star shows")
        << QByteArray("{\\rtf1 {\\foo text}}") << u"text"_qs;
    QTest::newRow("field result shows")
        << QByteArray("{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}") << u"link"_qs;
    QTest::newRow("hidden text") << QByteArray("{\\rtf1 a{\\v hidden}b}") << u"ab"_qs;

    // Malformed.
    QTest::newRow("unknown control words vanish")
        << QByteArray("{\\rtf1 a\\foo b\\bar-12 c\\baz99999999999999999999 d}") << u"abcd"_qs;
    QTest::newRow("overlong control word")
        << QByteArray("{\\rtf1 a\\" + QByteArray(40, 'x') + " b}") << u"ab"_qs;
    QTest::newRow("unterminated group") << QByteArray("{\\rtf1 a{\\b b") << u"ab"_qs;
    QTest::newRow("backslash at the end") << QByteArray("{\\rtf1 a\\") << u"a"_qs;
    QTest::newRow("text after the document") << QByteArray("{\\rtf1 a}b\\par c") << u"a"_qs;
    // Dropped in each form: as a raw byte, as an escape and after the last group.
    QTest::newRow("NUL bytes") << bytes("{\\rtf1 a\0b\\'00c}\0\0") << u"abc"_qs;
    QTest::newRow("huge \\u") << QByteArray("{\\rtf1 a\\u99999999999?b\\u-99999999999?c}")
                              << u"a\uFFFDb\uFFFDc"_qs;
    // A length past the end of the input takes all that is left, so "rest" is binary data and not
    // text.
    QTest::newRow("huge \\bin") << QByteArray("{\\rtf1 a\\bin99999999999 rest}") << u"a"_qs;
    QTest::newRow("negative \\bin") << QByteArray("{\\rtf1 a\\bin-5 b}") << u"ab"_qs;
    QTest::newRow("binary bytes with braces") << QByteArray("{\\rtf1 a\\bin4 }}}}b}") << u"ab"_qs;
    // Groups this deep must still be counted on the way out. If a closing brace were matched
    // wrongly, "after" would land outside the document and be lost.
    QTest::newRow("deep nesting") << "{\\rtf1 " + nested(300, "deep") + "after}" << u"deepafter"_qs;
    // A reader that called itself for each group could use up its stack here.
    QTest::newRow("deep nesting, never closed") << "{\\rtf1 " + QByteArray(100000, '{') + "x" << u"x"_qs;
    QTest::newRow("deep skipped destination")
        << "{\\rtf1 " + nested(300, "{\\*\\foo hidden}deep") + "after}" << u"deepafter"_qs;

    // Not RTF.
    QTest::newRow("plain text") << QByteArray("Hello\r\nWorld\rAgain") << u"Hello\nWorld\nAgain"_qs;
    QTest::newRow("plain text keeps its backslashes") << QByteArray("C:\\par\\b x") << u"C:\\par\\b x"_qs;
    QTest::newRow("UTF-8 text") << QByteArray("Grüße") << u"Grüße"_qs;
    // Bytes that are not valid UTF-8 are read as Windows-1252. The literal is split because the e
    // after \xdf would otherwise be taken as another hex digit.
    QTest::newRow("Windows-1252 text") << QByteArray("Gr\xfc\xdf"
                                                     "e \x93q\x94")
                                       << u"Grüße “q”"_qs;
    // The escape byte goes, but the "[0m" behind it is ordinary printable text and stays.
    QTest::newRow("control bytes left out") << bytes("a\0b\x01"
                                                     "c\x1b[0m\x7f")
                                            << u"abc[0m"_qs;
    QTest::newRow("header misspelt") << QByteArray("{\\rtx1 a}") << u"{\\rtx1 a}"_qs;
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestRtfReader::text() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QCOMPARE(read(rtf), expected);
}

void TestRtfReader::charFormat_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected"); // the format of the run holding "X"

    // Font 1 has a name of two words. In the colour table below, the empty entry before the first
    // semicolon is number 0, the automatic colour, so \cf1 is red and \cf2 blue.
    const QByteArray fonts = "{\\fonttbl{\\f0\\froman Times;}{\\f1\\fswiss\\fcharset0 Helvetica Neue;}}";
    const QByteArray colours = "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}";

    QTest::newRow("defaults") << QByteArray("{\\rtf1 X}") << u"12pt"_qs;
    QTest::newRow("bold") << QByteArray("{\\rtf1 \\b X}") << u"b 12pt"_qs;
    QTest::newRow("bold off") << QByteArray("{\\rtf1 \\b a\\b0 X}") << u"12pt"_qs;
    QTest::newRow("bold with parameter 1") << QByteArray("{\\rtf1 \\b1 X}") << u"b 12pt"_qs;
    QTest::newRow("italic") << QByteArray("{\\rtf1 \\i X}") << u"i 12pt"_qs;
    QTest::newRow("italic off") << QByteArray("{\\rtf1 \\i a\\i0 X}") << u"12pt"_qs;
    QTest::newRow("strike") << QByteArray("{\\rtf1 \\strike X}") << u"s 12pt"_qs;
    QTest::newRow("underline") << QByteArray("{\\rtf1 \\ul X}") << u"u 12pt"_qs;
    QTest::newRow("underline off with 0") << QByteArray("{\\rtf1 \\ul a\\ul0 X}") << u"12pt"_qs;
    QTest::newRow("ulnone") << QByteArray("{\\rtf1 \\ul a\\ulnone X}") << u"12pt"_qs;
    QTest::newRow("dotted underline") << QByteArray("{\\rtf1 \\uld X}") << u"u-dot 12pt"_qs;
    QTest::newRow("wave underline") << QByteArray("{\\rtf1 \\ulwave X}") << u"u-wave 12pt"_qs;
    QTest::newRow("size in half-points") << QByteArray("{\\rtf1 \\fs32 X}") << u"16pt"_qs;
    // \fs counts half-points: 21 is 10.5pt. The size must not be rounded to an integer.
    QTest::newRow("odd half-points") << QByteArray("{\\rtf1 \\fs21 X}") << u"10.5pt"_qs;
    // The number fits no integer type, so it must be limited while it is parsed and not wrap round
    // to a small or negative size.
    QTest::newRow("huge size clamps") << QByteArray("{\\rtf1 \\fs99999999999999999999 X}") << u"1638pt"_qs;
    QTest::newRow("zero size is the default") << QByteArray("{\\rtf1 \\fs40 a\\fs0 X}") << u"12pt"_qs;
    QTest::newRow("font") << "{\\rtf1 " + fonts + "\\f1 X}" << u"12pt 'Helvetica Neue'"_qs;
    // \deff1 comes before the font table, so the number can be turned into a family only after the
    // table has been read.
    QTest::newRow("default font") << "{\\rtf1\\deff1" + fonts + " X}" << u"12pt 'Helvetica Neue'"_qs;
    QTest::newRow("font table without inner groups")
        << QByteArray("{\\rtf1{\\fonttbl\\f0 Times;\\f1 Courier;}\\f1 X}") << u"12pt 'Courier'"_qs;
    QTest::newRow("font entry without semicolon")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Courier}}\\f0 X}") << u"12pt 'Courier'"_qs;
    // Groups nested in an entry are not part of the name, and the name continues after them:
    // "Times" and " New" are joined.
    QTest::newRow("font name skips its alternatives")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0{\\*\\panose 02020603}Times{\\*\\falt Tms} New;}}\\f0 X}")
        << u"12pt 'Times New'"_qs;
    // Letters in a Symbol font are mapped to other characters, so the marker X is written by its
    // Unicode number, 88, which is not mapped.
    QTest::newRow("Symbol font keeps its name")
        << QByteArray("{\\rtf1{\\fonttbl{\\f1\\fcharset2 Symbol;}}\\f1\\u88?}") << u"12pt 'Symbol'"_qs;
    QTest::newRow("unknown font number") << "{\\rtf1 " + fonts + "\\f7 X}" << u"12pt"_qs;
    QTest::newRow("colour") << "{\\rtf1 " + colours + "\\cf2 X}" << u"12pt #0000ff"_qs;
    QTest::newRow("automatic colour") << "{\\rtf1 " + colours + "\\cf1 a\\cf0 X}" << u"12pt"_qs;
    QTest::newRow("colour outside the table") << "{\\rtf1 " + colours + "\\cf9 X}" << u"12pt"_qs;
    // 999 becomes 255 and -5 becomes 0, giving ff, 00 and 80.
    QTest::newRow("colour components clamp")
        << QByteArray("{\\rtf1{\\colortbl;\\red999\\green-5\\blue128;}\\cf1 X}") << u"12pt #ff0080"_qs;
    QTest::newRow("colour entry without semicolon")
        << QByteArray("{\\rtf1{\\colortbl;\\red0\\green128\\blue0}\\cf1 X}") << u"12pt #008000"_qs;
    // \plain goes back to the font named by \deff0, not to no font at all.
    QTest::newRow("plain resets to the default font")
        << "{\\rtf1\\deff0" + fonts + colours + "\\f1\\b\\i\\ul\\strike\\fs40\\cf1 a\\plain X}"
        << u"12pt 'Times'"_qs;
    QTest::newRow("all together") << "{\\rtf1 " + fonts + colours + "\\f1\\fs28\\b\\i\\ul\\cf1 X}"
                                  << u"b i u 14pt 'Helvetica Neue' #ff0000"_qs;
    QTest::newRow("group restores") << QByteArray("{\\rtf1 \\b{\\i\\fs40 a}X}") << u"b 12pt"_qs;
    QTest::newRow("deep nesting restores on the way out")
        << "{\\rtf1 " + nested(300, "\\b\\i deep") + "X}" << u"12pt"_qs;
    // The bold is switched on inside the innermost of 300 groups and must still reach the text
    // there; the row before checks that it does not leak out again.
    QTest::newRow("formatting past the limit shows")
        << "{\\rtf1 " + nested(300, "\\b X") + "}" << u"b 12pt"_qs;
}

void TestRtfReader::charFormat() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QTextDocument document;
    readRtf(rtf, document);
    // When the marker is missing, formatOf returns an empty string. No row expects that, so lost
    // text fails here as well.
    QCOMPARE(formatOf(document, u"X"_qs), expected);
}

void TestRtfReader::blockFormat_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("expected");

    QTest::newRow("defaults") << QByteArray("{\\rtf1 a}") << 0 << u"left li0 ri0 fi0"_qs;
    QTest::newRow("centred") << QByteArray("{\\rtf1 \\qc a}") << 0 << u"center li0 ri0 fi0"_qs;
    QTest::newRow("right") << QByteArray("{\\rtf1 \\qr a\\par}") << 0 << u"right li0 ri0 fi0"_qs;
    QTest::newRow("justified") << QByteArray("{\\rtf1 \\qj a\\par}") << 0 << u"justify li0 ri0 fi0"_qs;
    QTest::newRow("left again") << QByteArray("{\\rtf1 \\qc\\ql a\\par}") << 0 << u"left li0 ri0 fi0"_qs;
    // Indents are in twentieths of a point: 720 is 36pt, 360 is 18pt and -360 is -18pt.
    QTest::newRow("indents in points")
        << QByteArray("{\\rtf1 \\li720\\ri360\\fi-360 a\\par}") << 0 << u"left li36 ri18 fi-18"_qs;
    // 100 is 5pt and -720 would be -36pt. The first line may reach back only as far as the left
    // indent, so it is limited to -5pt.
    QTest::newRow("hanging line stops at the margin")
        << QByteArray("{\\rtf1 \\li100\\fi-720 a}") << 0 << u"left li5 ri0 fi-5"_qs;
    QTest::newRow("negative indent") << QByteArray("{\\rtf1 \\li-720\\ri-20 a}") << 0
                                     << u"left li0 ri0 fi0"_qs;
    QTest::newRow("huge indent clamps")
        << QByteArray("{\\rtf1 \\li99999999999 a}") << 0 << u"left li1584 ri0 fi0"_qs;
    // A paragraph takes the format in force at its \par, not the one at its first character.
    QTest::newRow("set after the text, before \\par")
        << QByteArray("{\\rtf1 a\\qc\\par b}") << 0 << u"center li0 ri0 fi0"_qs;
    QTest::newRow("carries on to the next paragraph")
        << QByteArray("{\\rtf1 \\qc a\\par b}") << 1 << u"center li0 ri0 fi0"_qs;
    QTest::newRow("pard resets") << QByteArray("{\\rtf1 \\qc\\li720 a\\par\\pard b}") << 1
                                 << u"left li0 ri0 fi0"_qs;
    // Follows from the same rule: the group has restored left alignment before \par is reached,
    // although the text was written while centred.
    QTest::newRow("closed group before \\par")
        << QByteArray("{\\rtf1 {\\qc a}\\par}") << 0 << u"left li0 ri0 fi0"_qs;
    // Without a closing \par the end of the document has to give the last paragraph its format.
    QTest::newRow("last paragraph without \\par")
        << QByteArray("{\\rtf1 a\\par\\qr b}") << 1 << u"right li0 ri0 fi0"_qs;
    QTest::newRow("empty paragraph") << QByteArray("{\\rtf1 a\\par\\qc\\par b}") << 1
                                     << u"center li0 ri0 fi0"_qs;
}

void TestRtfReader::blockFormat() {
    QFETCH(QByteArray, rtf);
    QFETCH(int, block);
    QFETCH(QString, expected);
    QTextDocument document;
    readRtf(rtf, document);
    // A block number out of range gives an invalid block with a default format, which would pass
    // unnoticed in rows that expect the defaults.
    QVERIFY(block < document.blockCount());
    QCOMPARE(describe(document.findBlockByNumber(block).blockFormat()), expected);
}

void TestRtfReader::noiseShowsNoControlWords() {
    // A fixed seed gives the same inputs on every run. On failure the message holds the input
    // percent-encoded, so it can be copied into a row of its own.
    QRandomGenerator random(20261216);
    for (int round = 0; round < 200; ++round) {
        const QByteArray rtf = noise(random, 300);
        const QString text = read(rtf);
        // The noise holds no escaped backslash or brace, so any in the text leaked from the syntax.
        QVERIFY2(!text.contains(u'\\') && !text.contains(u'{') && !text.contains(u'}'),
                 rtf.toPercentEncoding());
        QVERIFY2(onlyShownCharacters(text), rtf.toPercentEncoding());
    }
}

void TestRtfReader::randomBytesShowReadableText() {
    QRandomGenerator random(7);
    for (int round = 0; round < 100; ++round) {
        QByteArray bytes(random.bounded(1, 2000), '\0');
        for (char& byte : bytes)
            byte = char(random.bounded(256));
        // A brace at the start could open an RTF header; replacing it keeps the input on the plain
        // text path.
        if (bytes.startsWith('{'))
            bytes[0] = 'x';
        const QString text = read(bytes);
        QVERIFY2(onlyShownCharacters(text), bytes.toPercentEncoding());
        // Printable ASCII shows as it is, in order.
        QByteArray printable;
        for (const char byte : bytes)
            if (byte >= 0x20 && byte < 0x7F)
                printable += byte;
        // Other bytes either vanish or become characters outside ASCII. The bytes 41 00 E9 42, for
        // example, must show as A, é and B, which leaves "AB" on both sides of the comparison.
        QString shownAscii;
        for (const QChar c : text)
            if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
                shownAscii += c;
        QCOMPARE(shownAscii, QString::fromLatin1(printable));
    }
}

void TestRtfReader::replacesContent() {
    QTextDocument document;
    document.setPlainText(u"old text"_qs);
    QTextCursor cursor(&document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(centred);
    // Makes sure there is an undo step to lose; otherwise the check after reading would prove
    // nothing.
    QVERIFY(document.isUndoAvailable());

    readRtf("{\\rtf1 \\b new}", document);
    QCOMPARE(blocksText(document), u"new"_qs);
    QCOMPARE(describe(document.begin().blockFormat()), u"left li0 ri0 fi0"_qs);
    QCOMPARE(formatOf(document, u"new"_qs), u"b 12pt"_qs);
    // Undo must work for later edits but hold no step that brings the old text back. Both checks
    // are needed, since a document with undo switched off also has no step available.
    QVERIFY(document.isUndoRedoEnabled());
    QVERIFY(!document.isUndoAvailable());

    // Not RTF: the plain text keeps none of the formats read before.
    readRtf("plain", document);
    QCOMPARE(blocksText(document), u"plain"_qs);
    // describe puts "b" first, so the start of the string is enough to tell whether the bold of
    // the previous text was carried over.
    QVERIFY(!formatOf(document, u"plain"_qs).startsWith(u'b'));
}

void TestRtfReader::licenseFile() {
    // Reads the licence from the resources folder of the source tree. The strings below are quoted
    // from it, so a change to its wording or fonts has to be repeated here.
    QFile file(QStringLiteral(LINDREL_TEST_SOURCE_DIR "/../../resources/License.rtf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTextDocument document;
    readRtf(file.readAll(), document);
    const QString text = blocksText(document);

    QCOMPARE(document.begin().text(), u"Lindrel \u2013 Software Licence Agreement"_qs);
    QCOMPARE(formatOf(document, u"Software Licence Agreement"_qs), u"b 16pt 'Helvetica Neue'"_qs);
    QCOMPARE(formatOf(document, u"1. Definitions"_qs), u"b 11pt 'Helvetica'"_qs);
    QCOMPARE(formatOf(document, u"not sold"_qs), u"u 11pt 'Helvetica'"_qs);
    QVERIFY(text.contains(u"(the \u201CAgreement\u201D)"_qs));
    QVERIFY(text.contains(u"(\u00E9dition 1.0)"_qs));
    // \uN with its fallback: the fallback does not show as well.
    QVERIFY(text.contains(u"Customer Care \u2014 we"_qs));
    QVERIFY(text.contains(u"Lindrel\u2122 is a trademark"_qs));
    QCOMPARE(document.lastBlock().text(),
             u"Copyright \u00A9 Corvane. All rights reserved. Lindrel\u2122 is a trademark of Corvane."_qs);
    QCOMPARE(formatOf(document, u"Copyright"_qs), u"9pt 'Helvetica'"_qs);
    // After C++ unescaping the pattern is a class of backslash and both braces. The licence text
    // contains none of them, so a match means that syntax was shown as text.
    QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[\\\\{}]"))), qPrintable(text));
    QVERIFY(onlyShownCharacters(text));
}

// The document works with fonts, which need a GUI application object; the variant without a GUI
// would not do.
QTEST_MAIN(TestRtfReader)
#include "tst_rtfreader.moc"

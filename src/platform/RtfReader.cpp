/*
 * Turns RTF bytes into formatted text in a QTextDocument, or shows the input as plain text when it
 * lacks the RTF header. The parser makes one pass: raw bytes gather until a control or a brace
 * needs them decoded, then the decoded text gathers until the character format changes and goes in
 * through the cursor. Braces save and restore the current formatting and destination, while the
 * font table, colour table and document code page last across groups. Gathered bytes have to be
 * flushed before the font or destination changes, because both decide how they are read. The iconv
 * converters are cached per thread and outlive a single document.
 */
#include "RtfReader.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <iconv.h>
#include <memory>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lindrel::platform {

namespace {

// Bounds the memory that nesting can take: 256 states are saved, and groups deeper than that are
// counted instead of stored.
constexpr qsizetype MaxDepth = 256;
// Applies to the font table and the colour table separately. Entries past it are dropped and
// reading goes on.
constexpr qsizetype MaxTableEntries = 4096;
// Applied twice: to the raw bytes of a name before decoding, and to its UTF-16 units afterwards.
constexpr qsizetype MaxFontNameLength = 256;
constexpr size_t MaxConverters = 32;
constexpr int DefaultCodePage = 1252;
// 24 half points are 12 pt, the size used until \fs says otherwise and after \plain.
constexpr int DefaultHalfPoints = 24;
// 1638 pt, the largest size word processors offer; 22 inches of indent.
constexpr int MaxHalfPoints = 3276;
// A twip is 1/20 pt, so an inch has 1440 of them and 22 * 1440 = 31680.
constexpr int MaxIndentTwips = 31680;
// A longer run of letters is still consumed as one control word, but its name becomes empty, which
// matches nothing in the word table.
constexpr int MaxWordLength = 32;
constexpr char16_t Replacement = 0xFFFD;
// Windows' number for the Symbol charset; iconv has no such code page, SymbolFont below stands in.
constexpr int SymbolCodePage = 42;

// What never reaches the document: controls other than tab (breaks come from control words; raw
// line ends are not text in RTF), and the noncharacters QTextDocument keeps for its frame markers
// and objects.
bool isShown(char32_t c) {
    // A line feed fails here too, so readableText has to exempt it by itself.
    if (c < 0x20)
        return c == '\t';
    if (c >= 0x7F && c < 0xA0)
        return false;
    if (c >= 0xFDD0 && c <= 0xFDEF)
        return false;
    return c != 0xFFFC && c != 0xFFFE && c != 0xFFFF;
}

// Works on single UTF-16 units. Surrogates fall in none of the rejected ranges, so characters
// beyond U+FFFF keep both halves.
void keepShown(QString& text) {
    text.removeIf([](QChar c) { return !isShown(c.unicode()); });
}

// One code page through iconv, to UTF-16 in the host's byte order.
class Converter {
public:
    // The descriptor has one owner; a copy would close it a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() { iconv_close(cd_); }

    // Null when iconv does not know the code page.
    static std::unique_ptr<Converter> open(int codePage) {
        QByteArray name;
        // Code pages go by "CP" and the number, 1251 as "CP1251" for instance, except for these
        // three, which are asked for by name.
        switch (codePage) {
        case 10000:
            name = "MACINTOSH";
            break;
        case 20932:
            name = "EUC-JP";
            break;
        case 65001:
            name = "UTF-8";
            break;
        default:
            name = "CP" + QByteArray::number(codePage);
        }
        // Naming the byte order gives units that can be copied straight into a QString, with no
        // byte order mark in front.
        const char* utf16 = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
        const iconv_t cd = iconv_open(utf16, name.constData());
        if (cd == iconv_t(-1))
            return nullptr;
        // The constructor is private, which rules out make_unique. Ownership is taken before the
        // trial conversion below, so the descriptor is closed if that throws.
        std::unique_ptr<Converter> converter(new Converter(cd));
        // Most code pages keep printable ASCII as it is; their plain ASCII runs skip iconv.
        std::array<char, 0x7F - 0x20> ascii;
        // Fills in the 95 characters from 0x20 to 0x7E.
        std::iota(ascii.begin(), ascii.end(), char(0x20));
        const QByteArrayView asciiView(ascii.data(), qsizetype(ascii.size()));
        QString decoded;
        // Calls convert directly, because decode chooses its path by the very flag that this trial
        // sets.
        converter->convert(asciiView, decoded);
        converter->asciiCompatible_ = decoded == QLatin1StringView(asciiView);
        return converter;
    }

    // Appends the text of the bytes; a byte that starts no character becomes U+FFFD.
    void decode(QByteArrayView bytes, QString& out) {
        // The whole run has to be ASCII for the short cut. In double-byte code pages the second
        // byte can itself lie below 0x80, as in 0x83 0x5C of code page 932, so one high byte sends
        // everything through iconv.
        const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
        if (asciiCompatible_ && ascii)
            out += QLatin1StringView(bytes);
        else
            convert(bytes, out);
    }

private:
    explicit Converter(iconv_t cd) : cd_(cd) {}

    void convert(QByteArrayView bytes, QString& out) {
        // iconv takes a pointer to non-const input but does not write to it.
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = size_t(bytes.size());
        std::array<char16_t, 256> chunk;
        while (inLeft > 0) {
            char* to = reinterpret_cast<char*>(chunk.data());
            size_t toLeft = sizeof(chunk);
            // iconv moves both pointers and both counts even when it fails, so whatever it
            // converted before a bad byte is in the chunk and is appended below.
            const size_t result = iconv(cd_, &in, &inLeft, &to, &toLeft);
            // Read at once, since the append that follows may allocate and change errno.
            const int error = errno;
            // The units written are the bytes used divided by two: with 500 of the 512 bytes left
            // over, 12 bytes or 6 units are appended.
            out.append(reinterpret_cast<const QChar*>(chunk.data()),
                       qsizetype((sizeof(chunk) - toLeft) / sizeof(char16_t)));
            // Success means that the input is used up and the loop ends. A full chunk means
            // another round with the same chunk, now emptied.
            if (result != size_t(-1) || error == E2BIG)
                continue;
            flush(out); // a character kept back comes before the replacement
            out += QChar(Replacement);
            if (error != EILSEQ)
                break; // a character cut short at the end
            // Stepping over a single byte guarantees progress and lets decoding pick up again at
            // the very next byte, which may start a good character.
            ++in;
            --inLeft;
        }
        flush(out);
    }

    // Code pages with combining marks (1255, 1258) keep the last character back in case a mark
    // follows. It comes out here, and the converter starts afresh for the next run.
    void flush(QString& out) {
        std::array<char16_t, 4> held;
        char* to = reinterpret_cast<char*>(held.data());
        size_t toLeft = sizeof(held);
        // Null input with an output buffer makes iconv write out what it holds back; the call with
        // no buffers at all sets the initial state without writing.
        iconv(cd_, nullptr, nullptr, &to, &toLeft);
        out.append(reinterpret_cast<const QChar*>(held.data()),
                   qsizetype((sizeof(held) - toLeft) / sizeof(char16_t)));
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }

    iconv_t cd_;
    bool asciiCompatible_ = false;
};

// Converters stay open for the thread's next documents: closing the last one of a code page
// unloads iconv's module for it, which costs more than a short document's whole reading.
Converter* converterFor(int codePage) {
    // A descriptor carries conversion state between calls, so threads cannot share one; hence a
    // cache per thread.
    thread_local std::unordered_map<int, std::unique_ptr<Converter>> converters;
    if (const auto found = converters.find(codePage); found != converters.end())
        return found->second.get();
    // A full cache is emptied as a whole, which destroys converters handed out before. Callers
    // therefore use the pointer straight away and do not keep it across another call.
    if (converters.size() >= MaxConverters)
        converters.clear();
    // A code page that iconv does not know is stored as null, so that asking again does not repeat
    // the failed open. Such entries count towards the limit too.
    return converters.emplace(codePage, Converter::open(codePage)).first->second.get();
}

// The Symbol font's bytes as characters, after Adobe's Symbol encoding. Controls stay themselves so
// that the rule for what shows applies as in any code page. The sans serif and serif copyright,
// registered and trademark signs are the one sign each; bytes without a character, the radical
// extender among them, read as U+FFFD.
constexpr std::array<char16_t, 256> SymbolFont = {
    // clang-format off
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, // 00
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F, // 08
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, // 10
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F, // 18
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, // 20
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F, // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 38
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, // 40
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, // 48
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, // 50
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F, // 58
    0xFFFD, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, // 60
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, // 68
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, // 70
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0xFFFD, // 78
    0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, // 80
    0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, // 88
    0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, // 90
    0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, // 98
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, // A0
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193, // A8
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, // B0
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, // B8
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, // C0
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, // C8
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, // D0
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, // D8
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, // E0
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, // E8
    0xFFFD, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, // F0
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0xFFFD, // F8
    // clang-format on
};

// The code page behind a font's \fcharset; 0 for the document's own (the default charset 1 and
// any not listed). Charset 0 is Western whatever the document's code page is.
int codePageOfCharset(int charset) {
    // The result 0 is not a code page: decode takes it as a request for the document's own.
    // Charset 128 gives 932, while charset 1 falls to the default and gives 0.
    switch (charset) {
    case 0:
        return 1252;
    case 2:
        return SymbolCodePage;
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0;
    }
}

// The kinds of control word the parser acts on. Several words can share a kind: \par, \sect, \page
// and \row all end a paragraph.
enum class Word : quint8 {
    Charset,
    AnsiCodePage,
    DefaultFont,
    UnicodeSkip,
    Unicode,
    Binary,
    FontTable,
    ColourTable,
    Font,
    FontCharset,
    FontCodePage,
    Red,
    Green,
    Blue,
    Bold,
    Italic,
    Strike,
    Hidden,
    Underline,
    UnderlineNone,
    Plain,
    ParagraphDefaults,
    Paragraph,
    Character,
    FontSize,
    Colour,
    Alignment,
    LeftIndent,
    RightIndent,
    FirstIndent,
    SkippedDestination,
};

// What the value means depends on the kind: a code page for Charset, a UTF-16 unit for Character,
// a Qt alignment or a Qt underline style. The other kinds leave it 0 and do not read it.
struct WordInfo {
    Word word;
    int value = 0;
};

// Built on the first call and unchanged afterwards. The keys are views of string literals, so they
// stay valid for the life of the program. Lookups are case-sensitive.
const std::unordered_map<std::string_view, WordInfo>& words() {
    static const std::unordered_map<std::string_view, WordInfo> table = [] {
        // \line becomes the line separator U+2028, which breaks the line without starting a new
        // block. Table cells end in tabs and rows in paragraph breaks, so a table reads as tabbed
        // lines.
        std::unordered_map<std::string_view, WordInfo> t{
            {"ansi", {Word::Charset, 1252}},
            {"mac", {Word::Charset, 10000}},
            {"pc", {Word::Charset, 437}},
            {"pca", {Word::Charset, 850}},
            {"ansicpg", {Word::AnsiCodePage}},
            {"deff", {Word::DefaultFont}},
            {"uc", {Word::UnicodeSkip}},
            {"u", {Word::Unicode}},
            {"bin", {Word::Binary}},
            {"fonttbl", {Word::FontTable}},
            {"colortbl", {Word::ColourTable}},
            {"f", {Word::Font}},
            {"fcharset", {Word::FontCharset}},
            {"cpg", {Word::FontCodePage}},
            {"red", {Word::Red}},
            {"green", {Word::Green}},
            {"blue", {Word::Blue}},
            {"b", {Word::Bold}},
            {"i", {Word::Italic}},
            {"strike", {Word::Strike}},
            {"v", {Word::Hidden}},
            {"ulnone", {Word::UnderlineNone}},
            {"plain", {Word::Plain}},
            {"pard", {Word::ParagraphDefaults}},
            {"par", {Word::Paragraph}},
            {"sect", {Word::Paragraph}},
            {"page", {Word::Paragraph}},
            {"row", {Word::Paragraph}},
            {"line", {Word::Character, 0x2028}},
            {"tab", {Word::Character, '\t'}},
            {"cell", {Word::Character, '\t'}},
            {"nestcell", {Word::Character, '\t'}},
            {"emdash", {Word::Character, 0x2014}},
            {"endash", {Word::Character, 0x2013}},
            {"lquote", {Word::Character, 0x2018}},
            {"rquote", {Word::Character, 0x2019}},
            {"ldblquote", {Word::Character, 0x201C}},
            {"rdblquote", {Word::Character, 0x201D}},
            {"bullet", {Word::Character, 0x2022}},
            {"emspace", {Word::Character, 0x2003}},
            {"enspace", {Word::Character, 0x2002}},
            {"qmspace", {Word::Character, 0x2005}},
            {"zwbo", {Word::Character, 0x200B}},
            {"zwnj", {Word::Character, 0x200C}},
            {"zwj", {Word::Character, 0x200D}},
            {"fs", {Word::FontSize}},
            {"cf", {Word::Colour}},
            {"ql", {Word::Alignment, Qt::AlignLeft}},
            {"qc", {Word::Alignment, Qt::AlignHCenter}},
            {"qr", {Word::Alignment, Qt::AlignRight}},
            {"qj", {Word::Alignment, Qt::AlignJustify}},
            {"li", {Word::LeftIndent}},
            {"ri", {Word::RightIndent}},
            {"fi", {Word::FirstIndent}},
        };
        // Qt has no double or thick underline styles and no long dashes, so these variants fall
        // back to the nearest style it does have.
        const std::pair<std::string_view, QTextCharFormat::UnderlineStyle> underlines[] = {
            {"ul", QTextCharFormat::SingleUnderline},
            {"uldb", QTextCharFormat::SingleUnderline},
            {"ulth", QTextCharFormat::SingleUnderline},
            {"ulw", QTextCharFormat::SingleUnderline},
            {"uld", QTextCharFormat::DotLine},
            {"ulthd", QTextCharFormat::DotLine},
            {"uldash", QTextCharFormat::DashUnderline},
            {"ulthdash", QTextCharFormat::DashUnderline},
            {"ulldash", QTextCharFormat::DashUnderline},
            {"ulthldash", QTextCharFormat::DashUnderline},
            {"uldashd", QTextCharFormat::DashDotLine},
            {"ulthdashd", QTextCharFormat::DashDotLine},
            {"uldashdd", QTextCharFormat::DashDotDotLine},
            {"ulthdashdd", QTextCharFormat::DashDotDotLine},
            {"ulwave", QTextCharFormat::WaveUnderline},
            {"ulhwave", QTextCharFormat::WaveUnderline},
            {"ululdbwave", QTextCharFormat::WaveUnderline},
        };
        for (const auto& [name, style] : underlines)
            t.emplace(name, WordInfo{Word::Underline, style});
        // Destinations whose content is not part of the visible text.
        for (const std::string_view name :
             {"info",         "stylesheet", "pict",       "header",    "headerl",
              "headerr",      "headerf",    "footer",     "footerl",   "footerr",
              "footerf",      "footnote",   "annotation", "atnid",     "atnauthor",
              "object",       "objdata",    "fldinst",    "themedata", "colorschememapping",
              "latentstyles", "datastore",  "xmlnstbl",   "listtable", "listoverridetable",
              "rsidtbl",      "generator",  "filetbl",    "revtbl",    "pgdsctbl",
              "nonshppict",   "shpinst",    "xe",         "tc",        "txe",
              "rxe",          "template",   "private",    "userprops", "docvar",
              "bkmkstart",    "bkmkend",    "ftnsep",     "ftnsepc",   "ftncn",
              "aftnsep",      "aftnsepc",   "aftncn",     "pn",        "fchars",
              "lchars",       "mmathPr"})
            t.emplace(name, WordInfo{Word::SkippedDestination});
        return t;
    }();
    return table;
}

// ASCII letters alone, whatever the locale, because a control word has to end at the first byte of
// any other kind.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Gives -1 for anything that is not a hex digit, which callers test for before using the value.
int hexValue(char c) {
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Where the content of the current group goes: into the document, nowhere, or into the table being
// read.
enum class Destination : quint8 { Text, Skip, FontTable, ColourTable };

// The character formatting in force. Its equality decides where a run of text ends and whether the
// cached format can be used again, so a new field that affects appearance belongs in here.
struct CharState {
    int font = 0;
    int halfPoints = DefaultHalfPoints;
    int colour = 0;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool hidden = false;
    QTextCharFormat::UnderlineStyle underline = QTextCharFormat::NoUnderline;

    bool operator==(const CharState&) const = default;
};

// Lasts from one paragraph to the next until \pard resets it. It is read when a paragraph ends, so
// the last values set before the \par win.
struct ParagraphState {
    int alignment = Qt::AlignLeft;
    int leftTwips = 0;
    int rightTwips = 0;
    int firstTwips = 0;
};

// What an opening brace saves and the matching closing brace brings back. Anything that must
// outlive a group, such as the tables, is a member of the parser instead.
struct State {
    CharState character;
    ParagraphState paragraph;
    Destination destination = Destination::Text;
    int unicodeSkip = 1;
};

struct Font {
    QString name;
    int codePage = 0; // 0: the document's
};

// An instance reads one document: parse does not reset the tables, the ended_ mark or the pending
// break, so a second call would start from leftovers.
class RtfParser {
public:
    explicit RtfParser(QTextDocument& document) : cursor_(&document) {}

    void parse(QByteArrayView rtf) {
        // Groups all the insertions into one edit, so the document is laid out once at the end and
        // not after each run.
        cursor_.beginEditBlock();
        const char* p = rtf.data();
        const char* const end = p + rtf.size();
        while (p < end && !ended_) {
            const char c = *p++;
            switch (c) {
            case '{':
                openGroup();
                break;
            case '}':
                closeGroup();
                break;
            case '\\':
                p = controlSequence(p, end);
                break;
            case '\r':
            case '\n':
            case '\0':
                break;
            default:
                if (skip_ > 0)
                    --skip_;
                else
                    addByte(c);
            }
        }
        // Also reached when the input stops with groups still open, so the text read up to there
        // is kept.
        finish();
        cursor_.endEditBlock();
    }

private:
    // After a backslash: a control word with its parameter and delimiting space, or a control
    // symbol. Returns where the text goes on.
    const char* controlSequence(const char* p, const char* end) {
        // A lone backslash at the very end of the input gives nothing.
        if (p == end)
            return p;
        if (isLetter(*p)) {
            const char* const name = p;
            while (p < end && isLetter(*p))
                ++p;
            const qsizetype length = p - name;
            bool hasParameter = false;
            int parameter = 0;
            bool negative = false;
            // A minus belongs to the word only when a digit follows: \li-20 has the parameter -20,
            // but in \b-x the minus stays as text.
            if (end - p >= 2 && *p == '-' && isDigit(p[1])) {
                negative = true;
                ++p;
            }
            if (p < end && isDigit(*p)) {
                // Saturating: parameters are 32-bit, longer digit strings clamp.
                hasParameter = true;
                // Stops at INT_MAX + 1 so that INT_MIN can still be reached after negation:
                // 99999999999 is held at 2147483648 and clamps to 2147483647, and its negative
                // gives -2147483648. At most ten times that is computed, which fits easily in 64
                // bits.
                qint64 value = 0;
                for (; p < end && isDigit(*p); ++p)
                    value = std::min<qint64>(value * 10 + (*p - '0'), qint64(INT_MAX) + 1);
                parameter = int(std::clamp<qint64>(negative ? -value : value, INT_MIN, INT_MAX));
            }
            // One space ends the word and is swallowed; a second one is text.
            if (p < end && *p == ' ')
                ++p;
            const std::string_view word =
                length <= MaxWordLength ? std::string_view(name, size_t(length)) : std::string_view();
            // Handled here and not in controlWord, because the raw bytes may contain braces and
            // backslashes. They have to be jumped over even inside a skipped group or a fallback,
            // where other words have no effect.
            if (word == "bin") {
                // Raw bytes, never text; the whole of them counts as one fallback character.
                if (hasParameter && parameter > 0)
                    p += std::min<qint64>(parameter, end - p);
                if (skip_ > 0)
                    --skip_;
                return p;
            }
            // A control word inside the fallback counts as one character and is not carried out.
            if (skip_ > 0) {
                --skip_;
                return p;
            }
            controlWord(word, hasParameter, parameter);
            return p;
        }

        const char symbol = *p++;
        if (symbol == '\'') {
            // Two hex digits; an escape cut short by the end of the input or a non-hex character
            // gives nothing.
            int byte = 0;
            int digits = 0;
            // For \'e9 this gives 14 * 16 + 9 = 233. The byte joins the run being gathered and is
            // decoded later by the font's code page.
            for (; digits < 2 && p < end && hexValue(*p) >= 0; ++digits, ++p)
                byte = byte * 16 + hexValue(*p);
            if (digits < 2)
                byte = -1;
            // A malformed escape still uses up one fallback character.
            if (skip_ > 0)
                --skip_;
            else if (byte >= 0)
                addByte(char(byte));
            return p;
        }
        if (skip_ > 0) {
            --skip_;
            return p;
        }
        switch (symbol) {
        case '{':
        case '}':
        case '\\':
            addByte(symbol);
            break;
        // These three are given as Unicode characters and so bypass the code page: no-break space,
        // soft hyphen and no-break hyphen.
        case '~':
            addCharacter(0x00A0);
            break;
        case '-':
            addCharacter(0x00AD);
            break;
        case '_':
            addCharacter(0x2011);
            break;
        case '\t':
            addCharacter('\t');
            break;
        // A backslash before a line end means the same as \par. With a CR LF pair the CR ends the
        // paragraph and the LF then counts as a raw line end, so there is one break. The flush
        // comes first, or the paragraph's last bytes would land in the next one.
        case '\r':
        case '\n':
            flushBytes();
            endParagraph();
            break;
        // Marks a destination that readers may ignore, and all such are ignored here: the word
        // after it finds the destination set to Skip and is dropped, as is the rest up to the
        // closing brace.
        case '*':
            flushBytes();
            setDestination(Destination::Skip);
            break;
        default:
            break; // \: \| and the like mean nothing here
        }
        return p;
    }

    void controlWord(std::string_view name, bool hasParameter, int parameter) {
        // In skipped content no word changes any state, so a \par or \ansicpg in there has no
        // effect on the document.
        if (state_.destination == Destination::Skip)
            return;
        const auto found = words().find(name);
        if (found == words().end())
            return; // unknown words are ignored, their destinations' text shows
        // Must come before any change below, since the gathered bytes belong to the old font,
        // format and destination. Unknown words return earlier, so the bytes on both sides of one
        // still decode as a single run.
        flushBytes();
        const WordInfo info = found->second;
        CharState& character = state_.character;
        ParagraphState& paragraph = state_.paragraph;
        // For switches such as \b, no parameter means on: \b and \b1 turn bold on, \b0 turns it
        // off.
        const bool on = !hasParameter || parameter != 0;
        switch (info.word) {
        // A code page that cannot be opened leaves the earlier one in place. The last usable word
        // wins, so \ansi\ansicpg1251 ends with 1251.
        case Word::Charset:
            if (converterFor(info.value))
                codePage_ = info.value;
            break;
        case Word::AnsiCodePage:
            if (hasParameter && converterFor(parameter))
                codePage_ = parameter;
            break;
        // Also selects the font at once, so text ahead of the first \f or \plain uses it. The font
        // table may come later, because the number is looked up when text is decoded or inserted.
        case Word::DefaultFont:
            if (hasParameter) {
                defaultFont_ = parameter;
                character.font = parameter;
            }
            break;
        case Word::UnicodeSkip:
            if (hasParameter)
                state_.unicodeSkip = std::max(parameter, 0);
            break;
        case Word::Unicode:
            if (hasParameter) {
                addUnicode(parameter);
                skip_ = state_.unicodeSkip;
            }
            break;
        case Word::Binary:
            break; // taken care of with the parsing
        case Word::FontTable:
            setDestination(Destination::FontTable);
            // Text ahead of the first \f in the table belongs to no entry and is dropped.
            fontOpen_ = false;
            break;
        case Word::ColourTable:
            setDestination(Destination::ColourTable);
            colour_ = {};
            colourSet_ = false;
            break;
        case Word::Font:
            if (!hasParameter)
                break;
            // In the table \f starts an entry, first committing the previous one in case it had no
            // semicolon. Elsewhere it selects a font.
            if (state_.destination == Destination::FontTable) {
                commitFont();
                font_ = {};
                fontNumber_ = parameter;
                fontOpen_ = true;
            } else {
                character.font = parameter;
            }
            break;
        case Word::FontCharset:
            if (state_.destination == Destination::FontTable && hasParameter)
                font_.codePage = codePageOfCharset(parameter);
            break;
        case Word::FontCodePage:
            if (state_.destination == Destination::FontTable && hasParameter)
                font_.codePage = parameter;
            break;
        case Word::Red:
        case Word::Green:
        case Word::Blue:
            if (state_.destination == Destination::ColourTable) {
                const int value = hasParameter ? std::clamp(parameter, 0, 255) : 0;
                int& component = info.word == Word::Red     ? colour_[0]
                                 : info.word == Word::Green ? colour_[1]
                                                            : colour_[2];
                component = value;
                // Tells an entry that is really black from an empty one, whose components are zero
                // as well.
                colourSet_ = true;
            }
            break;
        case Word::Bold:
            character.bold = on;
            break;
        case Word::Italic:
            character.italic = on;
            break;
        case Word::Strike:
            character.strike = on;
            break;
        case Word::Hidden:
            character.hidden = on;
            break;
        case Word::Underline:
            character.underline =
                on ? QTextCharFormat::UnderlineStyle(info.value) : QTextCharFormat::NoUnderline;
            break;
        case Word::UnderlineNone:
            character.underline = QTextCharFormat::NoUnderline;
            break;
        // A fresh state has font 0, which need not be the document's default, so that is put in
        // afterwards. Hidden text ends here as well.
        case Word::Plain:
            character = CharState{};
            character.font = defaultFont_;
            break;
        case Word::ParagraphDefaults:
            paragraph = ParagraphState{};
            break;
        case Word::Paragraph:
            endParagraph();
            break;
        case Word::Character:
            addCharacter(char16_t(info.value));
            break;
        case Word::FontSize:
            // A missing, zero or negative size falls back to 12 pt.
            character.halfPoints =
                hasParameter && parameter > 0 ? std::min(parameter, MaxHalfPoints) : DefaultHalfPoints;
            break;
        case Word::Colour:
            // Only the lower bound is enforced here; an index past the table is caught in
            // charFormat, when the table may have grown.
            character.colour = hasParameter ? std::max(parameter, 0) : 0;
            break;
        case Word::Alignment:
            paragraph.alignment = info.value;
            break;
        case Word::LeftIndent:
            paragraph.leftTwips = indent(hasParameter, parameter);
            break;
        case Word::RightIndent:
            paragraph.rightTwips = indent(hasParameter, parameter);
            break;
        case Word::FirstIndent:
            paragraph.firstTwips = indent(hasParameter, parameter);
            break;
        case Word::SkippedDestination:
            setDestination(Destination::Skip);
            break;
        }
    }

    // A word without a parameter resets the indent to 0, and 40000 twips come down to 31680.
    // Negative values pass, because a hanging first line needs them.
    static int indent(bool hasParameter, int twips) {
        return hasParameter ? std::clamp(twips, -MaxIndentTwips, MaxIndentTwips) : 0;
    }

    // Past the nesting limit there is no saved state per group, but the first group there that
    // changes the destination still gets it back when it closes, so a skipped destination deep
    // down does not hide the text after it.
    void setDestination(Destination destination) {
        // Only the first change is recorded. If level 2 past the limit changes the destination and
        // level 3 changes it again, closing level 3 leaves the newer one in force and closing
        // level 2 brings back the original.
        if (overflow_ > 0 && destinationLevel_ == 0 && destination != state_.destination) {
            destinationLevel_ = overflow_;
            outerDestination_ = state_.destination;
        }
        state_.destination = destination;
    }

    void openGroup() {
        flushBytes();
        skip_ = 0;
        // Past the limit the groups share one saved state, taken where the overflow began.
        if (overflow_ > 0 || stack_.size() >= MaxDepth) {
            // The count was 0 only for the first group past the limit, so the state is saved once
            // and the deeper groups just add to the count.
            if (overflow_++ == 0)
                overflowState_ = state_;
            return;
        }
        stack_.push_back(state_);
    }

    void closeGroup() {
        // The group's last bytes are decoded while its own font and destination still hold; after
        // the restore below they would be read by the outer ones.
        flushBytes();
        skip_ = 0;
        // Catches an entry without its final semicolon. A skipped group nested inside an entry
        // closes with Skip as its destination and so does not commit the entry early.
        if (state_.destination == Destination::FontTable)
            commitFont();
        // Without the colourSet_ test, the brace after the last semicolon would add an empty
        // colour.
        if (state_.destination == Destination::ColourTable && colourSet_)
            commitColour();
        if (overflow_ > 0) {
            if (overflow_ == destinationLevel_) {
                state_.destination = outerDestination_;
                destinationLevel_ = 0;
            }
            // Character formatting set in these deep groups carries over among them until the last
            // one closes and the shared state comes back.
            if (--overflow_ == 0)
                state_ = overflowState_;
            return;
        }
        // The state is deliberately not restored, since finish formats the last paragraph with
        // what was in force inside the group.
        if (stack_.size() <= 1) {
            // The document's own group closes; whatever follows is not part of it.
            ended_ = true;
            return;
        }
        state_ = stack_.back();
        stack_.pop_back();
    }

    // Bytes are gathered, not decoded one by one, and hidden text is dropped before it gets that
    // far. In the colour table the semicolon is the one byte that matters.
    void addByte(char byte) {
        switch (state_.destination) {
        case Destination::Text:
            if (!state_.character.hidden)
                textBytes_ += byte;
            break;
        case Destination::FontTable:
            if (byte == ';')
                commitFont();
            else if (fontOpen_ && fontBytes_.size() < MaxFontNameLength)
                fontBytes_ += byte;
            break;
        case Destination::ColourTable:
            if (byte == ';')
                commitColour();
            break;
        case Destination::Skip:
            break;
        }
    }

    void addCharacter(char16_t c) {
        flushBytes(); // the bytes before it come first
        if (isShown(c))
            emitText(QStringView(&c, 1));
    }

    // \uN: a UTF-16 unit, negative N standing for N + 65536; two in a row may form a pair.
    void addUnicode(int parameter) {
        // For example -10179 gives 55357 (0xD83D) and -8704 gives 56832 (0xDE00), which together
        // form U+1F600. A value outside 16 bits, such as 70000, becomes U+FFFD.
        const qint64 value = parameter < 0 ? qint64(parameter) + 65536 : parameter;
        const char16_t unit = value >= 0 && value <= 0xFFFF ? char16_t(value) : Replacement;
        if (QChar::isHighSurrogate(unit)) {
            // Two high halves in a row: the first one can no longer be completed and becomes
            // U+FFFD.
            dropHighSurrogate();
            highSurrogate_ = unit;
        } else if (QChar::isLowSurrogate(unit)) {
            if (highSurrogate_ != 0) {
                const char16_t pair[2] = {highSurrogate_, unit};
                highSurrogate_ = 0;
                // Goes past emitText, which would treat a waiting high half as broken. Text
                // between the two halves has already been flushed and has dropped the first, so a
                // pair here is unbroken.
                route(QStringView(pair, 2));
            } else {
                addCharacter(Replacement);
            }
        } else {
            addCharacter(unit);
        }
    }

    // Puts U+FFFD where an unmatched high half stood. It has to run before later text is routed,
    // or the replacement would come after it.
    void dropHighSurrogate() {
        if (highSurrogate_ == 0)
            return;
        highSurrogate_ = 0;
        const char16_t replacement = Replacement;
        route(QStringView(&replacement, 1));
    }

    void emitText(QStringView text) {
        // A run that left nothing to show does not separate the two halves of a pair.
        if (text.isEmpty())
            return;
        dropHighSurrogate();
        route(text);
    }

    void route(QStringView text) {
        if (state_.destination == Destination::Text) {
            if (state_.character.hidden)
                return;
            // One run holds one format. Text in a different format first sends the old run into
            // the document, and the format is taken over when the new run begins.
            if (!pending_.isEmpty() && !(pendingFormat_ == state_.character))
                insertPending();
            if (pending_.isEmpty())
                pendingFormat_ = state_.character;
            pending_ += text;
        } else if (state_.destination == Destination::FontTable && fontOpen_) {
            // Cuts the name at 256 units. The inner maximum keeps the remaining room from going
            // negative.
            font_.name += text.first(
                std::min(text.size(), std::max<qsizetype>(MaxFontNameLength - font_.name.size(), 0)));
        }
    }

    // Tries the font's code page, then the document's, then Latin-1. The filter at the end runs
    // over all of out, so callers pass it in empty.
    void decode(QByteArrayView bytes, int codePage, QString& out) {
        if (codePage == SymbolCodePage) {
            for (const char byte : bytes)
                out += QChar(SymbolFont[uchar(byte)]);
            keepShown(out);
            return;
        }
        Converter* converter = codePage != 0 ? converterFor(codePage) : nullptr;
        if (!converter)
            converter = converterFor(codePage_);
        if (converter)
            converter->decode(bytes, out);
        else
            out += QLatin1StringView(bytes);
        keepShown(out);
    }

    // Turns the bytes gathered so far into text, so that a multi-byte character written as a run
    // of \'hh escapes decodes as one.
    void flushBytes() {
        if (!textBytes_.isEmpty()) {
            // A font number not in the table gives 0, the document's code page.
            const auto font = fonts_.constFind(state_.character.font);
            decoded_.clear();
            decode(textBytes_, font != fonts_.cend() ? font->codePage : 0, decoded_);
            // Emptied before the text is passed on, so the same bytes cannot be decoded twice.
            textBytes_.clear();
            emitText(decoded_);
        }
        if (!fontBytes_.isEmpty()) {
            decoded_.clear();
            // A Symbol font's name is written in letters, not in its own glyphs.
            decode(fontBytes_, font_.codePage == SymbolCodePage ? 0 : font_.codePage, decoded_);
            fontBytes_.clear();
            emitText(decoded_);
        }
    }

    void commitFont() {
        // Brings the last bytes of the name into font_ before it is stored.
        flushBytes();
        if (!fontOpen_)
            return;
        // Makes a second call harmless: the semicolon commits the entry, and the closing brace
        // then finds nothing open.
        fontOpen_ = false;
        // A full table still accepts a new definition of a number it already has.
        if (fonts_.size() < MaxTableEntries || fonts_.contains(fontNumber_))
            fonts_.insert(fontNumber_, Font{font_.name.trimmed(), font_.codePage});
        // The cached format may have been built with this font number's previous name.
        formatValid_ = false;
    }

    void commitColour() {
        // An empty entry is stored as an invalid colour so that later indices stay right: in
        // \colortbl;\red255\green0\blue0; index 0 is the default text colour and index 1 is red.
        if (colours_.size() < MaxTableEntries)
            colours_.push_back(colourSet_ ? QColor(colour_[0], colour_[1], colour_[2]) : QColor());
        colour_ = {};
        colourSet_ = false;
        formatValid_ = false;
    }

    // Remembers the last format built, since runs and block formats often ask for the same one.
    // The reference is to that single copy, which the next different state overwrites, so use it
    // at once.
    const QTextCharFormat& charFormat(const CharState& character) {
        if (formatValid_ && character == formatState_)
            return format_;
        QTextCharFormat format;
        if (const auto font = fonts_.constFind(character.font);
            font != fonts_.cend() && !font->name.isEmpty())
            format.setFontFamilies({font->name});
        // Dividing by 2.0 keeps half sizes: \fs25 is 12.5 pt.
        format.setFontPointSize(character.halfPoints / 2.0);
        format.setFontWeight(character.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(character.italic);
        format.setFontStrikeOut(character.strike);
        format.setUnderlineStyle(character.underline);
        // An index past the table or an invalid colour sets no foreground, so the text keeps the
        // default one.
        if (character.colour < colours_.size() && colours_[character.colour].isValid())
            format.setForeground(colours_[character.colour]);
        format_ = format;
        formatState_ = character;
        formatValid_ = true;
        return format_;
    }

    static QTextBlockFormat blockFormat(const ParagraphState& paragraph) {
        QTextBlockFormat format;
        format.setAlignment(Qt::Alignment(paragraph.alignment));
        // 720 twips become a margin of 36. A negative left indent counts as 0, both for the margin
        // and as the limit for a hanging line.
        const int left = std::max(paragraph.leftTwips, 0);
        format.setLeftMargin(left / 20.0);
        format.setRightMargin(std::max(paragraph.rightTwips, 0) / 20.0);
        // A hanging first line goes back at most to the page margin.
        format.setTextIndent(std::max(paragraph.firstTwips, -left) / 20.0);
        return format;
    }

    void insertPending() {
        if (pending_.isEmpty())
            return;
        // A break still waiting goes in first, or this text would join the paragraph before it.
        startBlock();
        cursor_.insertText(pending_, charFormat(pendingFormat_));
        pending_.clear();
    }

    // A paragraph's break goes in when something follows it, so the document ends without an
    // empty paragraph after the last \par.
    void startBlock() {
        if (!breakPending_)
            return;
        breakPending_ = false;
        // The empty block format keeps the new block from inheriting the previous paragraph's. Its
        // own is set when it ends.
        cursor_.insertBlock(QTextBlockFormat(), charFormat(state_.character));
    }

    void formatParagraph() {
        // Applied to the current block as a whole, so it runs once the paragraph's text is in and
        // before the next block begins.
        cursor_.setBlockFormat(blockFormat(state_.paragraph));
        cursor_.setBlockCharFormat(charFormat(state_.character));
    }

    void endParagraph() {
        // A \par inside a table or a skipped group breaks nothing in the document.
        if (state_.destination != Destination::Text)
            return;
        dropHighSurrogate();
        insertPending();
        // Does something only for an empty paragraph, where no text has put the earlier break in.
        // In a\par\par b the second \par inserts the empty block here, and b later starts the
        // third.
        startBlock();
        formatParagraph();
        breakPending_ = true;
    }

    void finish() {
        flushBytes();
        dropHighSurrogate();
        insertPending();
        // After a final \par the last block already has its format; setting it again would apply
        // whatever state came after that \par.
        if (!breakPending_)
            formatParagraph();
    }

    QTextCursor cursor_;
    State state_;
    // States of the enclosing groups, the document's own first.
    std::vector<State> stack_;
    // Groups open beyond MaxDepth; 0 while the stack suffices.
    qsizetype overflow_ = 0;
    State overflowState_;
    qsizetype destinationLevel_ = 0; // the overflow level that changed the destination first
    Destination outerDestination_ = Destination::Text;
    bool ended_ = false;
    int skip_ = 0; // fallback characters still to skip after \uN
    char16_t highSurrogate_ = 0;
    // Replaced only by code pages that could be opened, and not restored at the end of a group.
    int codePage_ = DefaultCodePage;
    int defaultFont_ = 0;

    QByteArray textBytes_;
    QString decoded_;
    // Decoded text in one format, not yet in the document; pendingFormat_ has a meaning only while
    // this is not empty.
    QString pending_;
    CharState pendingFormat_;
    bool breakPending_ = false;

    QHash<int, Font> fonts_;
    Font font_;
    int fontNumber_ = 0;
    bool fontOpen_ = false;
    QByteArray fontBytes_;

    QList<QColor> colours_;
    std::array<int, 3> colour_{};
    bool colourSet_ = false;

    QTextCharFormat format_;
    CharState formatState_;
    // Cleared whenever either table changes, because equal states may then need a different
    // format.
    bool formatValid_ = false;
};

// Text that is not RTF: UTF-8 when it is valid UTF-8, Windows-1252 otherwise, with line ends kept
// and other control characters left out.
QString readableText(QByteArrayView bytes) {
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(bytes);
    // A single error discards the whole UTF-8 reading, so the text is never a mixture of two
    // encodings.
    if (utf8.hasError()) {
        text.clear();
        if (Converter* converter = converterFor(DefaultCodePage))
            converter->decode(bytes, text);
        else
            text = QString::fromLatin1(bytes);
    }
    // Pairs go first; otherwise the lone CR rule would turn each into two line ends.
    text.replace(QLatin1StringView("\r\n"), QLatin1StringView("\n"));
    text.replace(u'\r', u'\n');
    text.removeIf([](QChar c) { return c != u'\n' && !isShown(c.unicode()); });
    return text;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

void readRtf(QByteArrayView rtf, QTextDocument& document) {
    // No undo history: it would keep a second copy of every run.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);

    QByteArrayView body = rtf;
    // A byte order mark and blanks ahead of the opening brace do not stop the input from counting
    // as RTF.
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    while (!body.isEmpty() && isBlank(body.front()))
        body = body.sliced(1);
    // The brace stays in the input, because the parser tells the end of the document by the
    // closing of this outermost group.
    if (body.startsWith("{\\rtf")) {
        // The parser inserts at its cursor and removes nothing, so the old content has to go
        // first.
        document.clear();
        RtfParser(document).parse(body);
    } else {
        // Takes the original bytes and not the trimmed ones, so leading blanks and empty lines
        // stay in the text.
        document.setPlainText(readableText(rtf));
    }

    // Gives the caller back its own setting, whichever way the text was read.
    document.setUndoRedoEnabled(undo);
}

} // namespace lindrel::platform

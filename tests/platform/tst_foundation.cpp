/*
 * Checks three text helpers: filling a format with string arguments, reading the integer at the
 * start of a text, and writing the current date and time in the system locale's short form. The
 * first two run from tables in which each row is one rule or edge case; the third is compared with
 * the same form computed around the call.
 */
#include "platform/Foundation.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>

using namespace lindrel::platform;

class TestFoundation : public QObject {
    Q_OBJECT
private slots:
    void formatFillsObjectConversions_data();
    void formatFillsObjectConversions();
    void integerValueReadsLeadingNumber_data();
    void integerValueReadsLeadingNumber();
    void shortDateTimeIsTheLocalesShortFormOfNow();
};

void TestFoundation::formatFillsObjectConversions_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no conversions") << "Lindrel" << QStringList{} << "Lindrel";
    QTest::newRow("one object") << "Install %@" << QStringList{"Lindrel"} << "Install Lindrel";
    QTest::newRow("objects in order") << "%@ : %@" << QStringList{"date", "message"} << "date : message";
    QTest::newRow("doubled percent is one") << "100%% done" << QStringList{} << "100% done";
    // The format is read from left to right: "%%" is used up as one percent sign, so the "@" after
    // it is plain text and "x" goes unused.
    QTest::newRow("doubled percent before @") << "%%@" << QStringList{"x"} << "%@";
    QTest::newRow("object without argument stays") << "%@ and %@" << QStringList{"a"} << "a and %@";
    QTest::newRow("other conversions stay") << "%d %s %.2f %llu" << QStringList{"x"} << "%d %s %.2f %llu";
    QTest::newRow("trailing percent stays") << "50%" << QStringList{} << "50%";
    // Inserted text is not scanned again, so percent signs in an argument come out as they are.
    QTest::newRow("argument text is not a format") << "%@" << QStringList{"%@ %%"} << "%@ %%";
    QTest::newRow("unused arguments ignored") << "plain" << QStringList{"a", "b"} << "plain";
    QTest::newRow("line feeds kept") << "\n%@\n" << QStringList{"x"} << "\nx\n";
}

void TestFoundation::formatFillsObjectConversions() {
    QFETCH(QString, format);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(stringWithFormat(format, args), expected);
}

void TestFoundation::integerValueReadsLeadingNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("plain") << "10" << 10;
    QTest::newRow("version piece") << "8" << 8;
    QTest::newRow("leading spaces and tab") << " \t 42" << 42;
    QTest::newRow("leading line feed") << "\n7" << 7;
    QTest::newRow("plus sign") << "+5" << 5;
    QTest::newRow("minus sign") << "-12" << -12;
    QTest::newRow("stops at first non-digit") << "11abc" << 11;
    QTest::newRow("decimal point ends it") << "10.5" << 10;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters first") << "abc" << 0;
    QTest::newRow("sign alone") << "-" << 0;
    // A digit must follow the sign directly; spaces are skipped only before it.
    QTest::newRow("space after sign") << "- 3" << 0;
    QTest::newRow("int32 max") << "2147483647" << 2147483647;
    // The minus applies to 2147483648, which does not fit an int, so the literal is made wider and
    // the result converted.
    QTest::newRow("int32 min") << "-2147483648" << int(-2147483648LL);
    QTest::newRow("above range saturates") << "2147483648" << 2147483647;
    // Too long even for 64 bits, so parsing into a wider integer and clamping afterwards would not
    // be enough.
    QTest::newRow("far above range saturates") << "99999999999999999999999" << 2147483647;
    QTest::newRow("below range saturates") << "-99999999999999999999999" << int(-2147483648LL);
    QTest::newRow("leading zeros") << "0007" << 7;
    // U+0663 is the Arabic-Indic digit three, which Unicode classes as a digit; only 0 to 9 count
    // here.
    QTest::newRow("non-ASCII digits are not digits") << QString::fromUtf8("\u0663") << 0;
}

void TestFoundation::integerValueReadsLeadingNumber() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(integerValue(text), expected);
}

// The clock may move on to the next minute during the test, so the text is taken between two
// reference forms and may equal either.
void TestFoundation::shortDateTimeIsTheLocalesShortFormOfNow() {
    auto form = [] {
        return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    };
    const QString before = form();
    const QString text = shortDateTimeNow();
    const QString after = form();
    QVERIFY(!text.isEmpty());
    QVERIFY2(text == before || text == after, qPrintable(text));
}

QTEST_GUILESS_MAIN(TestFoundation)
#include "tst_foundation.moc"

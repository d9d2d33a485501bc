#include "engine/LogText.h"

#include <QStringDecoder>
#include <QTest>

using lindrel::engine::FullLogTextBuilder;
using lindrel::engine::fullLogText;

namespace {

const QString kApplicationLog = QStringLiteral("10/06/2026 14:02 : Lindrel started");

// The bytes decoded in one go, as a whole file read at once would be: nullopt when not UTF-8.
std::optional<QString> decodedWhole(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return fullLogText(kApplicationLog, text);
}

std::optional<QString> built(const QByteArray& bytes, const QList<qsizetype>& cuts, qsizetype expectedBytes) {
    FullLogTextBuilder builder(kApplicationLog, expectedBytes);
    qsizetype at = 0;
    for (qsizetype cut : cuts) {
        builder.append(QByteArrayView(bytes).sliced(at, cut - at));
        at = cut;
    }
    builder.append(QByteArrayView(bytes).sliced(at));
    return std::move(builder).finish();
}

} // namespace

class TestLogText : public QObject {
    Q_OBJECT

private slots:
    // However the bytes come in pieces, and however wrong the size given ahead, the text is the one a
    // single decode of the whole gives, or none for both.
    void piecesDecodeAsWhole_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ASCII") << QByteArray("install: done\n") << true;
        QTest::newRow("two, three and four byte characters") << QByteArray("a\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9ez")
                                                             << true;
        QTest::newRow("byte order mark at the start") << QByteArray("\xef\xbb\xbfstart") << true;
        QTest::newRow("byte order mark inside") << QByteArray("ab\xef\xbb\xbf\xef\xbb\xbf") << true;
        QTest::newRow("stray continuation byte") << QByteArray("ab\x80yz") << false;
        QTest::newRow("lead byte then ASCII") << QByteArray("a\xe2\x82zzz") << false;
        QTest::newRow("cut off at the end") << QByteArray("done \xe2\x82") << false;
        QTest::newRow("encoded surrogate") << QByteArray("x\xed\xa0\x80y") << false;
        QTest::newRow("overlong") << QByteArray("x\xc0\xafy") << false;
        QTest::newRow("not a lead byte at all") << QByteArray("x\xff\xfey") << false;
    }

    void piecesDecodeAsWhole() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        const std::optional<QString> whole = decodedWhole(bytes);
        QCOMPARE(whole.has_value(), valid);
        for (qsizetype expected : {qsizetype(0), qsizetype(2), bytes.size()}) {
            QCOMPARE(built(bytes, {}, expected), whole);
            for (qsizetype i = 0; i <= bytes.size(); ++i) {
                QCOMPARE(built(bytes, {i}, expected), whole);
                for (qsizetype j = i; j <= bytes.size(); ++j)
                    QCOMPARE(built(bytes, {i, j}, expected), whole);
            }
        }
    }

    // A long log in pieces the size of a read, every one ending inside a character.
    void longLogInReadSizedPieces() {
        QByteArray bytes;
        while (bytes.size() < 1 << 20)
            bytes.append("Grüße … 安装 \xf0\x9f\x93\xa6\n");
        QList<qsizetype> cuts;
        for (qsizetype at = 128 * 1024; at < bytes.size(); at += 128 * 1024)
            cuts.append(at);
        QCOMPARE(built(bytes, cuts, bytes.size()), decodedWhole(bytes));
    }
};

QTEST_GUILESS_MAIN(TestLogText)
#include "tst_logtext.moc"

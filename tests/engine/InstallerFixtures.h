/*
 * Pairs each recorded output with the system version to replay it under, the outcome flag and the
 * full list of records in order. Short builder functions state the kind of each expected text, and
 * a key stays a key here, so the tests decide how to look it up. installerFixtures builds the
 * whole list anew on each call, and readFixture loads the bytes a fixture names. Values in the
 * lists are whole numbers, already cut toward zero.
 */
#pragma once

// Recorded installer outputs under fixtures/ and the records each must give, shared by the engine
// tests and the replay tool's test.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMetaType>
#include <QString>
#include <cstdint>

namespace lindrel::test {

// One expected record. The value is the bar position after the line, so it repeats the previous
// one when a line does not move the bar.
struct ExpectedRecord {
    int32_t value = 0;
    QString text; // literal phase text, or a localization key when isKey
    bool isKey = false;
};

// For lines that leave the shown text alone; the value is still checked.
inline ExpectedRecord noText(int32_t value) {
    return {value, {}, false};
}
// For systems where the tool's own phase text is shown unchanged, as on 10.7.
inline ExpectedRecord shown(int32_t value, const QString& text) {
    return {value, text, false};
}
// Stores the key, not its translation. Whoever compares the record must pass the key through the
// same lookup as the rules under test.
inline ExpectedRecord translated(int32_t value, const char* key) {
    return {value, QString::fromLatin1(key), true};
}

// Filled by position in installerFixtures, so a new field in the middle shifts every initializer
// there. The version belongs to the fixture because the same bytes give different texts on
// different systems.
struct InstallerFixture {
    QString name;
    QString file;
    int32_t osMajor;
    int32_t osMinor;
    bool failed;
    QList<ExpectedRecord> records;
};

inline QByteArray readFixture(const QString& file) {
    // The directory macro must expand to a string literal, since it is joined to the next literal
    // at compile time.
    QFile f(QStringLiteral(LINDREL_TEST_SOURCE_DIR "/fixtures/") + file);
    // A file that cannot be opened gives the same empty array as an empty file, so callers have to
    // check for emptiness before they trust a comparison.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline QList<InstallerFixture> installerFixtures() {
    QList<InstallerFixture> fixtures;

    // The first number, 2.75, is above the small range that means fractions, so later numbers are
    // percentages taken as they are: the bar waits at 10 until one exceeds it.
    fixtures.append({QStringLiteral("modern success"),
                     QStringLiteral("success_modern.txt"),
                     13,
                     0,
                     false,
                     {
                         noText(10),
                         noText(10),
                         translated(10, "PHASE_PrepareInstall"),
                         noText(10), // 2.75 chooses direct mode, below the start value
                         translated(10, "PHASE_PrepareDisk"),
                         noText(10), // "Preparing Setup…" matches no row
                         translated(10, "PHASE_Wait"),
                         translated(10, "PHASE_Configure"),
                         noText(10),
                         noText(10),
                         translated(10, "PHASE_WriteFiles"),
                         noText(20),
                         noText(34),
                         noText(51),
                         noText(67),
                         noText(83),
                         translated(83, "PHASE_WriteFiles"),
                         noText(90),
                         translated(90, "PHASE_RunScripts"),
                         noText(93),
                         translated(93, "PHASE_ValidatePkgs"),
                         noText(97),
                         translated(97, "PHASE_RunInstallActions"),
                         noText(97),
                         translated(97, "PHASE_FinishInstall"),
                         noText(97),
                         noText(100),
                         noText(100), // success phase keeps the shown text
                         noText(100),
                     }});

    // The records go on after the last phase, and the bar stays at 82: a failure sets the flag but
    // does not move the progress.
    fixtures.append({QStringLiteral("failure after package scripts"),
                     QStringLiteral("failure_after_scripts.txt"),
                     12,
                     6,
                     true,
                     {
                         noText(10),
                         noText(10),
                         translated(10, "PHASE_PrepareInstall"),
                         noText(10),
                         translated(10, "PHASE_PrepareDisk"),
                         translated(10, "PHASE_Configure"),
                         noText(10),
                         noText(12),
                         translated(12, "PHASE_WriteFiles"),
                         noText(40),
                         noText(78),
                         translated(78, "PHASE_RunScripts"),
                         noText(82),
                         translated(82, "PHASE_RunScripts"),
                         noText(82), // 80 does not move the bar back
                         noText(82),
                     }});

    // In scaled mode a fraction n becomes 5 + 95 × n, so 0.05 gives 9.75, which is still below the
    // start value of 10.
    const QList<ExpectedRecord> germanUntranslated{
        noText(10),
        noText(10),
        shown(10, QStringLiteral("Installation wird vorbereitet …")),
        noText(10), // 0.05 chooses scaled mode: 9.75
        shown(10, QStringLiteral("Volume wird vorbereitet …")),
        shown(10, QStringLiteral("Konfigurieren der Installation …")),
        noText(10),
        noText(16), // 0.12 → 16.4
        shown(16, QStringLiteral("Dateien werden geschrieben …")),
        noText(38), // 0.35 → 38.25
        noText(38),
        noText(64), // 0.625 → 64.375
        noText(64), // 0.6 → 62 stays below
        shown(64, QStringLiteral("Paketskripte werden ausgeführt …")),
        noText(90), // 0.905 → 90.975
        shown(90, QStringLiteral("Installationsaktionen werden ausgeführt …")),
        shown(90, QStringLiteral("Installation wird abgeschlossen …")),
        noText(100),
        shown(100, QStringLiteral("Die Software wurde erfolgreich installiert.")),
        noText(100),
    };
    fixtures.append({QStringLiteral("German fractions, 10.7 shows texts as written"),
                     QStringLiteral("localized_german_fractions.txt"), 10, 7, false, germanUntranslated});

    // Translated systems filter through the English rows, so German texts leave the panel alone.
    QList<ExpectedRecord> germanTranslated;
    // The version changes only the texts, never the values, so the second list is derived from the
    // first and cannot drift from it.
    for (const ExpectedRecord& r : germanUntranslated)
        germanTranslated.append(noText(r.value));
    fixtures.append({QStringLiteral("German fractions, 14.0 filters texts"),
                     QStringLiteral("localized_german_fractions.txt"), 14, 0, false, germanTranslated});

    fixtures.append({QStringLiteral("long Chinese failure line"),
                     QStringLiteral("failure_long_chinese.txt"),
                     14,
                     1,
                     true,
                     {
                         noText(10), noText(10),
                         noText(10), // Chinese phase texts match no row
                         noText(10), noText(10), noText(27), noText(61), noText(61), noText(88),
                         noText(88), // 183 bytes, cut mid-character at 127 by the old reading
                     }});
    return fixtures;
}

} // namespace lindrel::test

// Lets Qt Test carry lists of these records in a data column. The macro specializes a Qt template,
// so it has to stand outside the namespace and name the type in full.
Q_DECLARE_METATYPE(lindrel::test::ExpectedRecord)

// lindrel-replay: runs recorded installer output through the installer output rules and prints the
// progress records, for checking what the progress panel would show for a given output.

#include "engine/InstallerOutput.h"
#include "engine/LineSplitter.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTranslator>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace lindrel::engine;

namespace {

// Kept apart from 1, which reports a missing string table or failed input or output. A replay that
// ran through exits with 0 even when the output it read tells of a failed installation.
constexpr int UsageExitCode = 2;
constexpr QLatin1StringView VersionOption("--os-version");
constexpr QLatin1StringView VersionOptionWithValue("--os-version=");

const char* const Usage = "usage: lindrel-replay [--os-version MAJOR.MINOR] < installer-output\n"
                          "\n"
                          "Reads the machine-readable output of the installer tool on standard input and\n"
                          "prints one line per progress record: the value, a tab, the phase text. The last\n"
                          "line tells whether the output reports a failed installation.\n"
                          "\n"
                          "  --os-version MAJOR.MINOR  system version the output came from (default 13.0);\n"
                          "                            on 10.0 to 10.7 phase texts stand as the tool wrote\n"
                          "                            them, otherwise they go through the English table\n"
                          "  -h, --help                show this text\n";

int usageError(const QString& why) {
    std::fprintf(stderr, "lindrel-replay: %s\n%s", qPrintable(why), Usage);
    return UsageExitCode;
}

// The pattern wants exactly two numbers, so "10.7" passes while "10" and "10.7.1" do not. It sets
// no limit on digits; toInt() catches the overflow, as in "99999999999.0". After a failure the two
// results may already be overwritten.
bool parseVersion(const QString& text, int32_t& major, int32_t& minor) {
    static const QRegularExpression pattern(QStringLiteral("^([+-]?[0-9]+)\\.([+-]?[0-9]+)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    bool majorOk = false;
    bool minorOk = false;
    major = match.captured(1).toInt(&majorOk);
    minor = match.captured(2).toInt(&minorOk);
    return majorOk && minorOk;
}

bool writeAll(const QByteArray& bytes) {
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    int32_t osMajor = 13;
    int32_t osMinor = 0;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        QString version;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == VersionOption) {
            // Steps onto the value, so the loop does not see it again as an argument.
            if (++i == args.size())
                return usageError(QStringLiteral("--os-version needs a value"));
            version = args[i];
        } else if (arg.startsWith(VersionOptionWithValue)) {
            version = arg.sliced(VersionOptionWithValue.size());
        } else {
            return usageError(QStringLiteral("unexpected argument \"%1\"").arg(arg));
        }
        // Runs for each version option, so a repeated one overrides the earlier value, but a bad
        // one is an error even if a good one follows.
        if (!parseVersion(version, osMajor, osMinor))
            return usageError(QStringLiteral("bad version \"%1\", expected MAJOR.MINOR").arg(version));
    }

    QTranslator translator;
    // Must succeed before any line is processed: without a translator, translate() returns the key
    // itself and the phases would print as raw keys.
    if (!translator.load(QStringLiteral(":/lindrel-replay/Lindrel_en.qm"))) {
        std::fputs("lindrel-replay: the English string table is missing from this build\n", stderr);
        return 1;
    }
    QCoreApplication::installTranslator(&translator);

    // Handed to the rules here and read only after the last line has gone through them.
    std::atomic<bool> installFailed{false};
    InstallerOutputRules rules(installFailed, [](const QString& key) {
        return QCoreApplication::translate("Localizable", key.toUtf8().constData());
    });
    rules.startRun(osMajor, osMinor);

    bool writeFailed = false;
    QByteArray out;
    // Turns one input line into one output line and collects the text, so that standard output is
    // written in blocks of about 64 KiB and not per record.
    const auto onLine = [&](QByteArrayView line) {
        const ProgressRecord record = rules.apply(prepareLine(line));
        out.append(QByteArray::number(record.progressValue));
        out.append('\t');
        out.append(record.progressString.toUtf8());
        out.append('\n');
        if (out.size() >= 64 * 1024) {
            // After the first failed write nothing more is written, but the text is still dropped,
            // so memory stays bounded while the input is read to its end.
            writeFailed = writeFailed || !writeAll(out);
            out.clear();
        }
    };

    LineSplitter splitter;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, size_t(buffer.size()), stdin);
        if (got > 0)
            splitter.feed(QByteArrayView(buffer.constData(), qsizetype(got)), onLine);
        // fread() returns less than a full buffer only at the end of input or on an error, and
        // ferror() tells which. The bytes it did get were already fed above.
        if (got < size_t(buffer.size())) {
            if (std::ferror(stdin)) {
                std::fprintf(stderr, "lindrel-replay: cannot read standard input: %s\n",
                             std::strerror(errno));
                return 1;
            }
            break;
        }
    }
    // finish() can still call onLine, so it has to come after the last feed and before the closing
    // line is appended.
    splitter.finish(onLine);

    out.append(installFailed.load() ? "install failed: yes\n" : "install failed: no\n");
    writeFailed = writeFailed || !writeAll(out);
    // stdio may hold back the last bytes, so a full disk or closed pipe can show up only in this
    // flush.
    if (writeFailed || std::fflush(stdout) != 0) {
        std::fputs("lindrel-replay: cannot write standard output\n", stderr);
        return 1;
    }
    return 0;
}

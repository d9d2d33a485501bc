/*
 * Turns the arguments into a Command, or into nothing plus a message. The first argument picks the
 * command: help and contact-sheet are settled at once, while init and run share a loop that
 * collects the host folder and the options. Checks that depend on several arguments wait until the
 * loop is over, so options and folder may come in any order. Nothing here touches the file system.
 */
#include "CommandLine.h"

namespace lindrel::sandbox {

namespace {

// An hour is far beyond any start-up; larger values are typing mistakes.
constexpr int MaxDelayMs = 3600 * 1000;

// Lets each refusal be a single return statement; the message is dropped when `error` is null.
std::optional<Command> usageError(QString* error, const QString& message) {
    if (error)
        *error = message;
    return std::nullopt;
}

} // namespace

QString usageText() {
    return QStringLiteral(
        "Usage:\n"
        "  lindrel-sandbox init HOST\n"
        "      Lays out a ready simulated host in the folder HOST (new or empty), with the built\n"
        "      bundle and package. On an existing host, replaces only the bundle and the package.\n"
        "  lindrel-sandbox run HOST [--screenshot FILE] [--delay MS] [--shot-dir DIR]\n"
        "      Runs the wizard on the simulated host HOST. With --screenshot, saves the main window\n"
        "      as PNG to FILE MS milliseconds (default 1500) after it appears, prints the\n"
        "      application log and quits. With --shot-dir, each SIGUSR1 saves the window in front\n"
        "      as the next numbered PNG in DIR (01.png, 02.png, ...) and prints \"shot FILE\".\n"
        "  lindrel-sandbox contact-sheet SHEET PICTURE...\n"
        "      Lays out the pictures in a grid, each captioned with its file name, and saves the\n"
        "      grid as PNG to SHEET.\n");
}

std::optional<Command> parseCommandLine(const QStringList& arguments, QString* error) {
    Command command;
    if (arguments.isEmpty())
        return usageError(error, QStringLiteral("no command given"));

    const QString& verb = arguments.first();
    if (verb == QLatin1String("help") || verb == QLatin1String("--help") || verb == QLatin1String("-h")) {
        if (arguments.size() > 1)
            return usageError(error, QStringLiteral("help takes no arguments"));
        // Help returns the Command as constructed, so its default values have to stand for help.
        return command;
    }
    if (verb == QLatin1String("contact-sheet")) {
        command.kind = Command::Kind::ContactSheet;
        // Three arguments are the verb, the sheet and one picture. This command returns before the
        // option loop, so a picture name may begin with a dash.
        if (arguments.size() < 3)
            return usageError(error,
                              QStringLiteral("contact-sheet needs a sheet file and at least one picture"));
        command.sheetFile = arguments.at(1);
        command.pictures = arguments.mid(2);
        if (command.sheetFile.isEmpty() || command.pictures.contains(QString()))
            return usageError(error, QStringLiteral("contact-sheet: a file name is empty"));
        return command;
    }
    if (verb == QLatin1String("init"))
        command.kind = Command::Kind::Init;
    else if (verb == QLatin1String("run"))
        command.kind = Command::Kind::Run;
    else
        return usageError(error, QStringLiteral("unknown command \"%1\"").arg(verb));

    bool delayGiven = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        // A lone "-" counts as a folder name. So does an empty argument, which is then refused
        // below with its own message.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            if (!command.hostDir.isEmpty())
                return usageError(error, QStringLiteral("unexpected argument \"%1\"").arg(argument));
            if (argument.isEmpty())
                return usageError(error, QStringLiteral("the host folder name is empty"));
            command.hostDir = argument;
            continue;
        }

        // Both "--option value" and "--option=value".
        QString value;
        bool hasValue = false;
        // Splits at the first equals sign only: "--shot-dir=a=b" gives the value "a=b". With
        // "--delay=" the value is empty but present, so the next argument is not taken for it.
        if (const qsizetype equals = argument.indexOf(QLatin1Char('=')); equals >= 0) {
            value = argument.mid(equals + 1);
            argument.truncate(equals);
            hasValue = true;
        }
        const bool known = argument == QLatin1String("--screenshot") ||
                           argument == QLatin1String("--delay") || argument == QLatin1String("--shot-dir");
        // Checked before a value is fetched, so an unknown last option is reported as unknown and
        // not as lacking a value. With init, each option ends here.
        if (!known || command.kind != Command::Kind::Run)
            return usageError(error, QStringLiteral("unknown option \"%1\" for %2").arg(argument, verb));
        if (!hasValue) {
            if (i + 1 >= arguments.size())
                return usageError(error, QStringLiteral("%1 needs a value").arg(argument));
            // Takes the next argument whatever it looks like: after "--screenshot --delay" the
            // picture file is named "--delay".
            value = arguments.at(++i);
        }

        if (argument == QLatin1String("--screenshot")) {
            if (value.isEmpty())
                return usageError(error, QStringLiteral("--screenshot needs a file name"));
            command.screenshotFile = value;
        } else if (argument == QLatin1String("--shot-dir")) {
            if (value.isEmpty())
                return usageError(error, QStringLiteral("--shot-dir needs a folder name"));
            command.shotDir = value;
        } else {
            bool ok = false;
            // toInt() also clears ok for empty text and for numbers too large for an int, so all
            // of these get the range message. Both 0 and 3600000 are accepted.
            const int delay = value.toInt(&ok);
            if (!ok || delay < 0 || delay > MaxDelayMs)
                return usageError(error, QStringLiteral("--delay takes milliseconds from 0 to %1, not \"%2\"")
                                             .arg(MaxDelayMs)
                                             .arg(value));
            command.delayMs = delay;
            // The delay's value alone would not tell whether the option was given, which the check
            // after the loop needs to know.
            delayGiven = true;
        }
    }

    if (command.hostDir.isEmpty())
        return usageError(error, QStringLiteral("%1 needs a host folder").arg(verb));
    if (delayGiven && command.screenshotFile.isEmpty())
        return usageError(error, QStringLiteral("--delay only applies with --screenshot"));
    return command;
}

} // namespace lindrel::sandbox

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace lindrel::sandbox {

struct Command {
    enum class Kind { Help, Init, Run, ContactSheet };
    Kind kind = Kind::Help;
    QString hostDir;
    QString screenshotFile; // run: empty shows the window until the user quits
    int delayMs = 1500;     // run: from the window's appearance to the screenshot
    QString shotDir;        // run: where the pictures asked for with SIGUSR1 go; empty: none
    QString sheetFile;      // contact-sheet: the picture made
    QStringList pictures;   // contact-sheet: the pictures it shows, in order
};

// Parses the arguments that follow the program name; nullopt and a reason on a usage error.
std::optional<Command> parseCommandLine(const QStringList& arguments, QString* error);

QString usageText();

} // namespace lindrel::sandbox

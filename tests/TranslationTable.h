#pragma once

// Qt Linguist .ts files as the tests read them: every translation by context and source text.
#include <QFile>
#include <QString>
#include <QXmlStreamReader>

#include <map>
#include <optional>

namespace testfiles {

struct Message {
    QString text;
    QString type; // "" for a finished translation; "unfinished", "obsolete", "vanished"...
};

// Still in use: lrelease leaves retired entries out.
inline bool isLive(const Message& message) {
    return message.type != u"obsolete" && message.type != u"vanished";
}

// context -> source text -> translation
using Table = std::map<QString, std::map<QString, Message>>;

// Reads a Qt Linguist .ts file; nullopt with the reason when it is not one.
inline std::optional<Table> readTable(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    Table table;
    QXmlStreamReader xml(&file);
    QString context;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == u"name") {
            context = xml.readElementText();
        } else if (name == u"source") {
            source = xml.readElementText();
        } else if (name == u"translation") {
            Message message;
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            message.text = xml.readElementText();
            table[context][source] = message;
        }
    }
    if (xml.hasError()) {
        *error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
        return std::nullopt;
    }
    return table;
}

} // namespace testfiles

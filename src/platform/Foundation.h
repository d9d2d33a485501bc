#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace lindrel::platform {

// stringWithFormat: with string arguments. "%@" takes the next argument, "%%" is one percent sign;
// any other conversion, or a "%@" with no argument left, stays as written.
QString stringWithFormat(const QString& format, const QStringList& args = {});

// integerValue: leading white space skipped, optional sign, decimal digits; 0 when the text does
// not begin with a number; saturated to the 32-bit range.
int32_t integerValue(const QString& text);

// Short date and short time of now, in the user's locale and time zone.
QString shortDateTimeNow();

} // namespace lindrel::platform

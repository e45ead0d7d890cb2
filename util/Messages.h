#pragma once
// The catalogue of numbered operator messages: one table for the whole
// system. A message reads "Error N: text"; its number stays with it wherever
// it is shown (message box, Err text of a storage server, qvtool output).
//
// Templates may hold directives of the directive language (%p for a text,
// %j for a date-time, ...): Message() fills them in order from its arguments.
// A few messages end in a fixed prefix that the caller completes with a name
// or a path ("Error 102: Unable to create " + path); for those, pass nothing
// and append the name.

#include "util/FormatText.h"

#include <QString>
#include <initializer_list>

namespace qv {

// The template of message `number`, or an empty text when the catalogue has
// no such number.
QString MessageTemplate(int number);

// Message `number` with its directives filled from `args`. An unknown number
// gives "Error N" so that a missing entry never hides a failure.
QString Message(int number, std::initializer_list<FmtArg> args = {});

// Joins several messages into one text the way the storage servers' Err and
// Log texts join them: separated by a carriage return and a line feed.
void AppendMessage(QString& text, const QString& message);

} // namespace qv

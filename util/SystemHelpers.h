#pragma once
// Small system helpers: starting a program, testing a name for the
// characters a file name may not hold, splitting a text at a character.

#include <QChar>
#include <QString>

namespace qv {

// Starts a program from a command line (split like a shell line, without
// expansion: quotes group words, nothing else is interpreted) as a process
// of its own session, and does not wait for it. True when the program was
// started; otherwise `error` says why (no such program, not executable, an
// empty line).
bool RunProgram(const QString& commandLine, QString* error = nullptr);

// False only when the text holds every one of the nine characters
// \ / | : ? " > < *; full paths with their separators pass.
bool IsValidName(const QString& text);

// False when `c` does not occur in `text` (`before` and `after` untouched);
// otherwise true with the trimmed text before its first occurrence and the
// trimmed text after it.
bool SplitAt(const QString& text, QChar c, QString& before, QString& after);

} // namespace qv

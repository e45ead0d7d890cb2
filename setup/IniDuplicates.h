#pragma once
// Names that a settings file holds more than once. The setup store reads such
// a file section after section, so a section named twice is one record in
// which the later section's values win key by key, and a key named twice in
// a section takes its later value. Nothing is merged unseen: qvsetup reports
// every such name when it loads the file. Names compare without regard to
// ASCII case, as the store compares them.

#include "setup/SettingsFile.h"

#include <QStringList>

namespace qv {

// One line per section name found more than once, and per key found more
// than once in one section: what is duplicated and which value wins.
QStringList DuplicateNames(const IniDocument& doc);

} // namespace qv

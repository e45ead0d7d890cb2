#pragma once
// Text helpers shared by the property pages: numbers shown in edits, comma
// lists of names, and the items of combo boxes filled from index tables.

#include <QString>
#include <QStringList>

namespace qv {

struct IndexTable;

// A float with 7 significant digits in fixed point with `decimals` decimals.
// Values with more than 7 integer digits are shown in scientific form, which
// reads back.
QString FloatFieldText(float value, int decimals);

// The names as a comma list, each as it stands.
QString JoinNameList(const QStringList& names);

// The names of an index table from position `from` on.
QStringList IndexTableItems(const IndexTable& table, int from);

// The position of `name` in the list (ASCII case ignored); -1 when absent.
int IndexOfName(const QStringList& list, const QString& name);

} // namespace qv

/*
 * Formats floats for edits, joins names into a comma list, turns index-table names into combo
 * items and finds a name in a list.
 */
#include "explorer/PageText.h"

#include "setup/Record.h"
#include "util/FormatText.h"

#include <QLocale>
#include <cmath>

namespace qv {

QString FloatFieldText(float value, int decimals) {
    // Rounding through 7 significant digits strips float noise: 0.1f is 0.100000001490116 as a
    // double, but 'g' with 7 digits gives 0.1, so with 2 decimals the edit shows 0.10.
    const double rounded = QLocale::c().toDouble(QString::number(double(value), 'g', 7));
    // Negative zero compares equal to 0, so it is also shown as plain zero.
    if (rounded == 0)
        return QLocale::c().toString(0.0, 'f', decimals);
    // From 1e7 up, in either sign, 'E' with 6 decimals keeps 7 significant digits instead of a
    // long integer part.
    if (std::fabs(rounded) >= 1e7)
        return QString::number(rounded, 'E', 6);
    return QLocale::c().toString(rounded, 'f', decimals);
}

QString JoinNameList(const QStringList& names) {
    QString out;
    for (const QString& s : names)
        FormatText(out, "%P", {s});
    return out;
}

QStringList IndexTableItems(const IndexTable& table, int from) {
    QStringList out;
    for (size_t i = size_t(from); i < table.names.size(); ++i)
        out.append(QString::fromLatin1(table.names[i]));
    return out;
}

int IndexOfName(const QStringList& list, const QString& name) {
    for (int i = 0; i < list.size(); ++i)
        if (KeyEquals(list.at(i), name))
            return i;
    return -1;
}

} // namespace qv

#include "util/FormatText.h"

namespace qv {

QString& FormatText(QString& dest, QAnyStringView, std::initializer_list<FmtArg>) { return dest; }
QString FormatText(QAnyStringView format, std::initializer_list<FmtArg> args) {
    QString s;
    return FormatText(s, format, args);
}
bool ScanText(const QString&, int&, QAnyStringView, std::initializer_list<ScanArg>) { return false; }
bool ScanText(const QString& source, QAnyStringView format, std::initializer_list<ScanArg> args) {
    int pos = 1;
    return ScanText(source, pos, format, args);
}
int ListIndex(const QString&, const QString&) { return 0; }
bool ListDelete(const QString&, QString&) { return false; }
QString ListItem(const QString&, int) { return {}; }

} // namespace qv

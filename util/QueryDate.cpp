#include "util/QueryDate.h"

namespace qv {

qint32 QueryDate(const QString&, qint32, bool* ok) {
    if (ok)
        *ok = false;
    return 0;
}
quint16 DateFromFileName(const QString&, const QString&) { return 0; }

} // namespace qv

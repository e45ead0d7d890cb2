#pragma once
// The ODBC data source names of this machine, as unixODBC lists them: the
// system data sources (odbcinst's system odbc.ini) first, then the user's
// (~/.odbc.ini, or $ODBCINI). A failure part way keeps what was read.

#include <QStringList>

namespace qv {

QStringList OdbcDataSources();

} // namespace qv

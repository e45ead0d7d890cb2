#pragma once
// The login test of a data store group: the server its store type is served
// by, built from the group record alone (no setup server), initialised,
// connected and disconnected again, and freed in every case. An SQLite
// store has no login: the test opens (or creates) its file.
//
// The drivers bound their own login wait (5 s for PostgreSQL and ODBC); the
// threaded form runs the test on a worker thread and keeps the caller's
// window responsive meanwhile, giving up after `timeoutMs` (the worker then
// finishes and frees its server on its own).

#include "setup/Records.h"

#include <QString>
#include <functional>

namespace qv {

bool TestStoreLogin(const TDataStoreGroupSetup& group, const QString& appName, QString& err);

bool TestStoreLoginThreaded(const TDataStoreGroupSetup& group, const QString& appName,
                            int timeoutMs, const std::function<void()>& keepResponsive,
                            QString& err);

} // namespace qv

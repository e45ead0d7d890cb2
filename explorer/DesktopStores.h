#pragma once
// The desktop's data store groups: loaded with the setup (the desktop's
// loadDataStoreGroups hook) and handed to the pages (the dataStores hook) and
// to the import (an IStoreBroadcast over the same groups).
//
// Every load rebuilds the group list from the setup server the desktop is
// connected to, with one connected storage server per group. The hook
// answers false only when the data storage setup could not be read (the
// desktop shows "Error 601"); the errors of the further groups (a group that
// does not connect, a kind not supported yet) are handed back in its error
// text, one per line, for the desktop's load box. A primary database that
// does not connect is not in that text: every save that cannot reach it says
// so (and lastLoadErrors() has the server's reason).
//
// The list and its servers belong to the desktop's thread (a server's
// database connection is bound to the thread that opened it). One lock
// guards the list: a broadcast never meets a list that is being rebuilt, and
// one re-entered while the list loads is refused with a clear text.

#include "explorer/PageSeams.h"
#include "import/StoreBroadcast.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace qv {

class DesktopModel;
class IQVSetupCom;
class TDataStoreGroups;

class DesktopStores {
public:
    // Installs the loader and the broadcast hooks into `model`.
    explicit DesktopStores(DesktopModel& model);
    // Takes the hooks out of the model again (when it still exists).
    ~DesktopStores();
    DesktopStores(const DesktopStores&) = delete;
    DesktopStores& operator=(const DesktopStores&) = delete;

    // The broadcast every page save goes through.
    IDataStoreBroadcast& broadcast();
    // The same groups, for the import.
    IStoreBroadcast& importBroadcast();
    // Errors of groups other than the primary store that did not fail an
    // imported change (the import shows them when it is done). Taking them
    // empties the list.
    QStringList takeImportWarnings();

    // Rebuilds the list from `setup` (the desktop's server when null). False
    // only when the data storage setup could not be read; `errors` receives
    // every text for the operator, "Error 601" included.
    bool reload(QStringList& errors, IQVSetupCom* setup = nullptr);
    // The texts of the last load.
    QStringList lastLoadErrors() const;

    // The group list (the data storage page takes its group's server from
    // it). Use it on the desktop's thread, between loads.
    TDataStoreGroups& groups();

    // The program name the storage servers are connected with.
    void setAppName(const QString& name);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qv

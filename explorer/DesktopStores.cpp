/*
 * Owns the desktop's data store groups behind a private Impl and wires them into a DesktopModel
 * through its hooks. The constructor installs lambdas that load the groups, hand out the
 * broadcast, find a group's server, reload a saved group, drop a deleted one and purge old data;
 * the destructor clears those hooks again. Loading, reloading, removal, lookup and purge each take
 * the one recursive mutex in Impl, and the GroupBroadcast is given that same mutex. The model is
 * held through a QPointer, so the code stops using it once it is destroyed. The load hook filters
 * the errors it hands to the desktop.
 */
#include "explorer/DesktopStores.h"

#include "explorer/DataStoreBroadcast.h"
#include "explorer/DesktopModel.h"
#include "storage/DataStoreGroups.h"
#include "storage/StoreFactory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QRecursiveMutex>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Uses the running executable's file name when a QCoreApplication exists and that name is not
// empty; otherwise the fixed fallback. It is evaluated once per Impl, as the default of appName,
// and setAppName can replace it later.
QString programName() {
    if (QCoreApplication::instance()) {
        const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (!name.isEmpty())
            return name;
    }
    return u"qvdesktop"_s;
}

// These are the texts of an unreadable data storage setup; the load hook keeps them out of the
// desktop's error text, while reload() and lastLoadErrors() still carry them.
bool isDataStorageUnreadable(const QString& text) {
    return text.startsWith(QLatin1String("Error 601"));
}

} // namespace

struct DesktopStores::Impl {
    explicit Impl(DesktopModel& m) : model(&m) {}

    QPointer<DesktopModel> model;
    // Recursive, so a thread that already holds it may lock it again; the broadcast below is
    // constructed with this same lock.
    QRecursiveMutex lock;
    TDataStoreGroups groups;
    // Declared after groups and lock, so both are already constructed when the broadcast takes
    // them; the importer in turn wraps this broadcast, so its declaration must stay after it.
    GroupBroadcast broadcast{groups, &lock};
    StoreBroadcastAdapter importer{broadcast};
    QString appName = programName();
    QStringList lastErrors;

    // Returns false without touching the list when the model is gone or has no server. The factory
    // lambda captures that setup pointer, so each rebuilt group's data server is made against the
    // same setup connection.
    bool reloadGroup(const QString& group, QStringList& errors) {
        IQVSetupCom* setup = model ? model->server() : nullptr;
        if (!setup)
            return false;
        QMutexLocker locker(&lock);
        const QString home = model ? model->homeDir() : QString();
        IQVSetupCom* link = setup;
        return groups.ReloadGroup(
            *setup,
            [link](const TDataStoreGroupSetup& g, QString& err) { return MakeDataServer(g, link, err); },
            appName, home, group, errors);
    }

    // Clears errors first, so the caller's list holds only this load's texts, then keeps a copy
    // for lastLoadErrors(); once the model is gone, home is an empty string.
    bool load(IQVSetupCom& setup, QStringList& errors) {
        QMutexLocker locker(&lock);
        const QString home = model ? model->homeDir() : QString();
        errors.clear();
        const bool ok = LoadStoreGroups(groups, setup, appName, home, errors);
        lastErrors = errors;
        return ok;
    }
};

// The hooks capture the Impl pointer; it stays valid until the destructor, which removes the hooks
// before the Impl is freed.
DesktopStores::DesktopStores(DesktopModel& model) : d(std::make_unique<Impl>(model)) {
    Impl* impl = d.get();
    model.hooks().loadDataStoreGroups = [impl](IQVSetupCom& setup, const AppSetups&,
                                               QString* error) {
        QStringList errors;
        const bool ok = impl->load(setup, errors);
        // The desktop words the unreadable data storage setup itself. The
        // primary database's failure is said at every change that cannot
        // reach it; a box at every start would only repeat it, also on a
        // system whose data storage was never set up (its factory data
        // source does not exist on this machine).
        QStringList rest;
        // A load error is dropped when the primary group's error text contains it; with no primary
        // error only the "Error 601" filter applies. Example: a primary error "X failed: timeout"
        // drops a load error "X failed".
        const QString primary = impl->groups.DefaultGroupError();
        for (const QString& e : std::as_const(errors))
            if (!isDataStorageUnreadable(e) && (primary.isEmpty() || !primary.contains(e)))
                rest << e;
        // The error pointer may be null. The return value is the load's own result, so a load
        // whose texts were all filtered out can still answer false with an empty text.
        if (error)
            *error = rest.join(u"\r\n"_s);
        return ok;
    };
    model.hooks().dataStores = [impl] { return static_cast<IDataStoreBroadcast*>(&impl->broadcast); };
    // Looks the group up under the lock; an unknown group gives null, and the returned pointer
    // stays owned by the group list.
    model.hooks().storeGroupServer = [impl](const QString& group) -> TGenServer* {
        QMutexLocker locker(&impl->lock);
        const int i = impl->groups.IndexOf(group);
        return i >= 0 ? impl->groups.Item(i).Server.get() : nullptr;
    };
    model.hooks().storeGroupSaved = [impl](const QString& group, QString* error) {
        QStringList errors;
        // The boolean result of the reload is not used; the hook reports only the error texts,
        // joined with CR LF.
        impl->reloadGroup(group, errors);
        if (error)
            *error = errors.join(u"\r\n"_s);
    };
    model.hooks().storeGroupDeleted = [impl](const QString& group) {
        QMutexLocker locker(&impl->lock);
        impl->groups.RemoveGroup(group);
    };
    model.hooks().purgeOldData = [impl] {
        QMutexLocker locker(&impl->lock);
        BroadcastResult r;
        // Another thread would wait on the lock, so Loading() can only be true here when the purge
        // is re-entered on the loading thread; it then answers with a text instead of running over
        // a half-built list.
        if (impl->groups.Loading()) {
            r.ok = false;
            r.err = u"The data store groups are being loaded: nothing was trimmed."_s;
            return r;
        }
        r.ok = impl->groups.PurgeOldData(r.log, r.err);
        return r;
    };
}

// Removes the hooks first, so the model cannot call into this Impl after it is freed, then empties
// the group list under the lock before the Impl and its lock are destroyed.
DesktopStores::~DesktopStores() {
    if (d->model) {
        d->model->hooks().loadDataStoreGroups = {};
        d->model->hooks().dataStores = {};
        d->model->hooks().storeGroupServer = {};
        d->model->hooks().storeGroupSaved = {};
        d->model->hooks().storeGroupDeleted = {};
        d->model->hooks().purgeOldData = {};
    }
    QMutexLocker locker(&d->lock);
    d->groups.Clear();
}

IDataStoreBroadcast& DesktopStores::broadcast() { return d->broadcast; }

IStoreBroadcast& DesktopStores::importBroadcast() { return d->importer; }

// Taken under the group lock, the same lock the broadcast works under.
QStringList DesktopStores::takeImportWarnings() {
    QMutexLocker locker(&d->lock);
    return d->importer.takeWarnings();
}

// A null setup falls back to the model's server. With neither, errors is replaced by a single
// text, lastErrors is left as it was and the list is not touched.
bool DesktopStores::reload(QStringList& errors, IQVSetupCom* setup) {
    if (!setup && d->model)
        setup = d->model->server();
    if (!setup) {
        errors = QStringList{u"Not connected to the setup server: the data store groups were "
                             "not loaded."_s};
        return false;
    }
    return d->load(*setup, errors);
}

QStringList DesktopStores::lastLoadErrors() const {
    QMutexLocker locker(&d->lock);
    return d->lastErrors;
}

TDataStoreGroups& DesktopStores::groups() { return d->groups; }

// Takes effect for loads and reloads that start after this call.
void DesktopStores::setAppName(const QString& name) {
    QMutexLocker locker(&d->lock);
    d->appName = name;
}

} // namespace qv

/*
 * Keeps the list of data store groups, each a group setup paired with a connected server, and
 * sends setup changes to all of them. LoadDataStoreGroups rebuilds the list from the data server
 * setup: first a default group "0" on the primary database, then every group named in the store
 * group list, skipping any whose database is the primary one. ReloadGroup replaces a single group
 * the same way. buildItem makes and connects a server through the factory and adds only groups
 * that connected. Broadcast runs one operation over the groups and merges their logs and errors;
 * outside purging, only a failure of the primary database's group, or an exception, fails the
 * whole call.
 */
#include "storage/DataStoreGroups.h"
#include "util/Messages.h"

#include "setup/Record.h"
#include "storage/GenServer.h" // the server interface only: the servers come from the factory
#include "util/FormatText.h"

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// File aliases ("sqlite:/path") name files, whose names differ by case;
// data source names and server addresses do not.
bool sameAlias(const QString& a, const QString& b) {
    // Both sides are trimmed first, so " sqlite:/a.db" and "sqlite:/a.db" match. If either side is
    // a file alias, the comparison is exact, so "sqlite:/A.db" and "sqlite:/a.db" are different
    // stores.
    const QString x = a.trimmed(), y = b.trimmed();
    if (x.startsWith(u"sqlite:"_s, Qt::CaseInsensitive) ||
        y.startsWith(u"sqlite:"_s, Qt::CaseInsensitive))
        return x == y;
    // Any other pair, such as two server addresses, is compared through KeyEquals.
    return KeyEquals(x, y);
}

bool knownKind(quint8 type) {
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 10:
        return true;
    case 8: case 9: // the stored-procedure stores
        return true;
    default:
        return type > 10;
    }
}

// The kinds served by the relational server (0 and above 10 count as 0).
bool IsDatabaseKind(quint8 type) {
    // Example: kind 2 answers true and kind 5 false. Any value not listed, including 0 and values
    // above 10, answers true.
    switch (type) {
    case 1: case 3: case 5: case 6:
        return false;
    default:
        return true;
    }
}

// Joins messages with ".\r\n" and skips empty parts, so no separator doubles up. Example: "" then
// "A" gives "A"; adding "" leaves "A"; adding "B" gives "A.\r\nB".
void appendPart(QString& text, const QString& part) {
    if (part.isEmpty())
        return;
    if (!text.isEmpty())
        text += u".\r\n"_s;
    text += part;
}

// Raises the flag for one scope and lowers it on every exit, including early returns and
// exceptions. It always lowers the flag rather than restoring its old value, so callers test the
// flag before making one.
class LoadingGuard {
public:
    explicit LoadingGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~LoadingGuard() { m_flag = false; }

private:
    bool& m_flag;
};

} // namespace

namespace {

// Starts from the defaults for this name and home directory and overlays the stored record when
// there is one. A group with no record comes back with only defaults.
TDataStoreGroupSetup ReadGroup(IQVSetupCom& setup, const QString& name, const QString& homeDir) {
    TDataStoreGroupSetup g;
    DefaultDataStoreGroup(g, name, homeDir);
    auto rec = setup.GetDataStoreGroupSetup(name);
    if (rec)
        FromArray(*rec, g);
    return g;
}

// "None": the group works on the primary database, with the primary's
// login as stored (the server deciphers it itself).
void OnPrimaryWhenNone(TDataStoreGroupSetup& g, const TDataServerSetup& ds) {
    // Kind 0 and any kind above 10 mean "None". Such a group takes the primary's data source,
    // login and store type, so the later sameAlias test sees it as the primary database and skips
    // it.
    if (g.StoreType == 0 || g.StoreType > 10) {
        g.Database = ds.DataSource;
        g.UserName = ds.User;
        g.Password = ds.Password;
        g.StoreType = ds.StoreType;
    }
}

} // namespace

bool TDataStoreGroups::buildItem(const TDataStoreGroupSetup& g, const DataServerFactory& factory,
                                 const QString& appName, QStringList& errors) {
    try {
        QString err;
        // The kind is checked before the factory is asked, so a refused group never gets a server.
        if (!knownKind(g.StoreType)) {
            errors << FormatText("Data store group %p: this kind of store is not supported "
                                 "yet (store type %p); the group is left out.",
                                 {g.Name, int(g.StoreType)});
            return false;
        }
        // An empty factory, or one that returns no server, adds no group. The factory's own error
        // text is used when it gave one.
        auto server = factory ? factory(g, err) : nullptr;
        if (!server) {
            errors << (err.isEmpty() ? FormatText("Data store group %p has no server.", {g.Name})
                                     : err);
            return false;
        }
        // Initialize comes before Connect. A server that fails to connect is not added, and its
        // object is released when this function returns.
        server->Initialize();
        if (!server->Connect(appName, err)) {
            // The server's own text, after the group it belongs to.
            const QString where = g.Database.trimmed().isEmpty()
                                      ? FormatText("Data store group %p: ", {g.Name})
                                      : FormatText("Data store group %p (%p): ",
                                                   {g.Name, g.Database.trimmed()});
            errors << where + (err.isEmpty() ? u"the store did not connect."_s : err);
            return false;
        }
        // Only a connected server gets here, so every item added by this function holds a server.
        Add(std::make_unique<TDataStoreGroupItem>(g, std::move(server)));
        return true;
    } catch (const std::exception& e) {
        errors << QString::fromLocal8Bit(e.what());
        return false;
    }
}

// Linear search on trimmed names with an exact, case-sensitive comparison. Answers the first
// match, or -1.
int TDataStoreGroups::IndexOf(const QString& name) const {
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)]->Setup.Name.trimmed() == name.trimmed())
            return i;
    return -1;
}

void TDataStoreGroups::RemoveGroup(const QString& name) {
    if (name.trimmed() == u"0"_s)
        return; // the default group is the primary database's
    // Every item with this name is removed, in case there are duplicates. IndexOf runs again after
    // each Delete because the later indices shift down.
    for (int i = IndexOf(name); i >= 0; i = IndexOf(name)) {
        // Each server is disconnected before its item is destroyed.
        if (m_items[size_t(i)]->Server)
            m_items[size_t(i)]->Server->Disconnect();
        Delete(i);
    }
}

bool TDataStoreGroups::ReloadGroup(IQVSetupCom& setup, const DataServerFactory& factory,
                                   const QString& appName, const QString& homeDir,
                                   const QString& name, QStringList& errors) {
    // Refuses to run while a load or another reload is under way. m_loading is then left as it
    // was.
    if (m_loading) {
        errors << u"The data store groups are being loaded already."_s;
        return false;
    }
    LoadingGuard guard(m_loading);
    // The old group is removed before the setup is read, so any failure below leaves the group out
    // of the list.
    RemoveGroup(name);
    TDataServerSetup ds;
    DefaultDataServer(ds);
    // Without a readable data server setup, "None" groups and the primary test have nothing to go
    // by, so the reload stops with message 601.
    if (auto rec = setup.GetDataServerSetup(); !rec || !FromArray(*rec, ds)) {
        errors << Message(601);
        return false;
    }
    TDataStoreGroupSetup g = ReadGroup(setup, name, homeDir);
    OnPrimaryWhenNone(g, ds);
    // A group on the primary database gets no item of its own, and this still counts as success.
    if (sameAlias(g.Database, PrimaryDatabase) && !PrimaryDatabase.trimmed().isEmpty())
        return true; // the default group serves that database
    // Keep the list order of a load: groups by name after the default group.
    const bool ok = buildItem(g, factory, appName, errors);
    if (ok) {
        // Puts "0" first and orders the rest by numeric value, not text. Example: "0","12","3","5"
        // becomes "0","3","5","12". A name that is not a number counts as 0, and the stable sort
        // keeps such names in their existing order.
        std::stable_sort(m_items.begin(), m_items.end(), [](const auto& a, const auto& b) {
            const bool a0 = a->Setup.Name == u"0"_s, b0 = b->Setup.Name == u"0"_s;
            if (a0 != b0)
                return a0;
            return a->Setup.Name.toInt() < b->Setup.Name.toInt();
        });
    }
    return ok;
}

TDataStoreGroupItem::TDataStoreGroupItem() = default;
TDataStoreGroupItem::TDataStoreGroupItem(const TDataStoreGroupSetup& setup,
                                         std::unique_ptr<TGenServer> server)
    : Setup(setup), Server(std::move(server)) {}
TDataStoreGroupItem::~TDataStoreGroupItem() = default;
TDataStoreGroupItem::TDataStoreGroupItem(TDataStoreGroupItem&&) noexcept = default;
TDataStoreGroupItem& TDataStoreGroupItem::operator=(TDataStoreGroupItem&&) noexcept = default;

TDataStoreGroups::TDataStoreGroups() = default;
TDataStoreGroups::~TDataStoreGroups() { Clear(); }

// Items are destroyed from last to first. Their servers are not disconnected here.
void TDataStoreGroups::Clear() {
    while (!m_items.empty())
        m_items.pop_back(); // last to first
}

// A null item is ignored.
void TDataStoreGroups::Add(std::unique_ptr<TDataStoreGroupItem> item) {
    if (item)
        m_items.push_back(std::move(item));
}

// An index out of range is ignored.
void TDataStoreGroups::Delete(int index) {
    if (index >= 0 && index < Count())
        m_items.erase(m_items.begin() + index);
}

// An empty primary name never matches, so while no primary is configured no group is primary.
bool TDataStoreGroups::IsPrimary(const TDataStoreGroupSetup& group) const {
    return !PrimaryDatabase.trimmed().isEmpty() && sameAlias(group.Database, PrimaryDatabase);
}

// True only for a primary group whose item also holds a server.
bool TDataStoreGroups::HasPrimary() const {
    for (const auto& item : m_items)
        if (IsPrimary(item->Setup) && item->Server)
            return true;
    return false;
}

bool TDataStoreGroups::LoadDataStoreGroups(IQVSetupCom& setup, const DataServerFactory& factory,
                                           const QString& appName, const QString& homeDir,
                                           QStringList& errors,
                                           const std::function<void()>& keepResponsive) {
    // Same re-entry refusal as ReloadGroup.
    if (m_loading) {
        errors << u"The data store groups are being loaded already."_s;
        return false;
    }
    LoadingGuard guard(m_loading);

    TDataServerSetup ds;
    DefaultDataServer(ds);
    {
        // An unreadable data server setup is reported as message 601, but loading goes on with the
        // default data server values.
        auto rec = setup.GetDataServerSetup();
        if (!rec || !FromArray(*rec, ds))
            errors << Message(601);
    }
    // The old groups are dropped before anything is rebuilt, so a load always starts from an empty
    // list.
    Clear();
    m_defaultError.clear();
    PrimaryDatabase = ds.DataSource;

    auto readGroup = [&](const QString& name) { return ReadGroup(setup, name, homeDir); };
    auto build = [&](const TDataStoreGroupSetup& g) { buildItem(g, factory, appName, errors); };

    // The default group serves the primary database.
    TDataStoreGroupSetup g0 = readGroup(u"0"_s);
    // The default group always takes the primary's kind, database and login over whatever its own
    // record holds, and it is always enabled.
    g0.StoreType = ds.StoreType;
    g0.Database = ds.DataSource;
    g0.UserName = ds.User;
    g0.Password = ds.Password;
    g0.Enabled = true;
    // No primary database configured: no default group, and no error box
    // at every start of a system that keeps no relational store.
    if (!(IsDatabaseKind(g0.StoreType) && PrimaryDatabase.trimmed().isEmpty())) {
        // Errors from building the default group are also kept apart in m_defaultError, joined by
        // "\r\n".
        const qsizetype before = errors.size();
        build(g0);
        if (errors.size() > before)
            m_defaultError = errors.mid(before).join(u"\r\n"_s);
    }

    // ScanText works on 1-based positions here. The loop stops at the end of the text or when a
    // scan does not move the position, so it cannot spin forever.
    int pos = 1;
    const QString list = ds.StoreGroups;
    while (pos <= list.size()) {
        QString name;
        const int before = pos;
        ScanText(list, pos, "%P", {&name});
        if (pos <= before)
            break;
        name = name.trimmed();
        // Called once for each scanned entry, empty ones included, before any server is built.
        if (keepResponsive)
            keepResponsive();
        if (name.isEmpty())
            continue;
        TDataStoreGroupSetup g = readGroup(name);
        OnPrimaryWhenNone(g, ds);
        if (sameAlias(g.Database, PrimaryDatabase) && !PrimaryDatabase.trimmed().isEmpty())
            continue; // the default group serves that database
        // A group that fails to build adds its error lines and the load goes on. The function
        // still answers true; failures show only in errors.
        build(g);
    }
    return true;
}

bool TDataStoreGroups::Broadcast(bool enabledOnly, bool stores, const ServerOp& op, QString& log,
                                 QString& err, bool purge) {
    // log and err are cleared, so the caller gets only this broadcast's text.
    log.clear();
    err.clear();
    bool result = true;
    // No server of the primary database connected (its connect failed at
    // load): the change cannot reach it. Said in Err so that the caller shows
    // it; the result stays the merge rule's, so that the setup itself can
    // still be edited while the database is down.
    if (stores && !PrimaryDatabase.trimmed().isEmpty() && !HasPrimary()) {
        appendPart(err, FormatText("The primary data store \"%p\" is not connected: nothing was "
                                   "stored there.",
                                   {PrimaryDatabase}));
    }
    for (const auto& item : m_items) {
        // Groups without a server are always skipped. Disabled groups are skipped only when
        // enabledOnly is set; the template operations pass false.
        if (!item->Server || (enabledOnly && !item->Setup.Enabled))
            continue;
        const bool primary = IsPrimary(item->Setup);
        QString l, e;
        try {
            if (op(*item->Server, primary, l, e)) {
                appendPart(log, l);
            } else {
                appendPart(err, e);
                // A failure in a group other than the primary only adds to err. A purge never
                // fails the result.
                if (primary && !purge)
                    result = false;
            }
        } catch (const std::exception& ex) {
            appendPart(err, QString::fromLocal8Bit(ex.what()));
            return false;
        }
    }
    return result;
}

// ---- The broadcasts ----------------------------------------------------------

bool TDataStoreGroups::SaveStationSetup(const TStationSetup& rec, QString& log, QString& err) {
    // Setup saves go to enabled groups only, and store through Broadcast's merge rule.
    return Broadcast(true, true, [&](TGenServer& s, bool, QString& l, QString& e) {
        return s.SaveStationSetup(rec, l, e);
    }, log, err);
}

bool TDataStoreGroups::SaveRecordIdSensors(const QString& station, const QString& recordId,
                                           const QString& sensors, QString& log, QString& err) {
    return Broadcast(true, true, [&](TGenServer& s, bool, QString& l, QString& e) {
        return s.SaveRecordIdSensors(station, recordId, l, e, sensors);
    }, log, err);
}

bool TDataStoreGroups::SaveSensorSetup(const TSensorSetup& rec, QString& log, QString& err) {
    return Broadcast(true, true, [&](TGenServer& s, bool, QString& l, QString& e) {
        return s.SaveSensorSetup(rec, l, e);
    }, log, err);
}

bool TDataStoreGroups::SaveSensorDecodeSetup(const TSensorDecodeSetup& rec, const QString& topic,
                                             QString& log, QString& err) {
    return Broadcast(true, true, [&](TGenServer& s, bool, QString& l, QString& e) {
        return s.SaveSensorDecodeSetup(rec, topic, l, e);
    }, log, err);
}

bool TDataStoreGroups::SavePollGroupSetup(const TPollGroupSetup& rec, QString& log, QString& err) {
    return Broadcast(true, true, [&](TGenServer& s, bool, QString& l, QString& e) {
        return s.SavePollGroupSetup(rec, l, e);
    }, log, err);
}

bool TDataStoreGroups::PurgeOldData(QString& log, QString& err) {
    // stores = false skips the not-connected warning, and purge = true keeps a failing primary
    // from failing the call.
    return Broadcast(true, false, [&](TGenServer& s, bool, QString& l, QString& e) {
        return s.PurgeOldData(l, e);
    }, log, err, true);
}

bool TDataStoreGroups::DeleteStationSetup(const QString& station, QString& log, QString& err) {
    return Broadcast(true, true, [&](TGenServer& s, bool, QString& l, QString& e) {
        return s.DeleteStationSetup(station, l, e);
    }, log, err);
}

bool TDataStoreGroups::DeleteRecordId(const QString& station, const QString& recordId,
                                      QString& log, QString& err) {
    return Broadcast(true, true, [&](TGenServer& s, bool, QString& l, QString& e) {
        return s.DeleteRecordId(station, recordId, l, e);
    }, log, err);
}

bool TDataStoreGroups::DeleteSensorSetup(const QString& station, const QString& sensor,
                                         QString& log, QString& err) {
    return Broadcast(true, true, [&](TGenServer& s, bool, QString& l, QString& e) {
        return s.DeleteSensorSetup(station, sensor, l, e);
    }, log, err);
}

bool TDataStoreGroups::DeleteSensorDecodeSetup(const QString& station, const QString& sensor,
                                               int seqNum, const QString& topic, QString& log,
                                               QString& err) {
    return Broadcast(true, true, [&](TGenServer& s, bool, QString& l, QString& e) {
        return s.DeleteSensorDecodeSetup(station, sensor, l, e, seqNum, topic);
    }, log, err);
}

bool TDataStoreGroups::DeletePollGroupSetup(const QString& group, QString& log, QString& err) {
    return Broadcast(true, true, [&](TGenServer& s, bool, QString& l, QString& e) {
        return s.DeletePollGroupSetup(group, l, e);
    }, log, err);
}

bool TDataStoreGroups::SetTemplateFlag(const QString& station, int flag, QString& log,
                                       QString& err) {
    // Sent to every group with a server, enabled or not. The server answers only yes or no, so the
    // error text is made here.
    return Broadcast(false, true, [&](TGenServer& s, bool, QString&, QString& e) {
        if (s.SetTemplateFlag(station, flag))
            return true;
        e = FormatText("Unable to mark %p as a template", {station});
        return false;
    }, log, err);
}

bool TDataStoreGroups::ResetTemplateFlag(const QString& station, QString& log, QString& err) {
    return Broadcast(false, true, [&](TGenServer& s, bool, QString&, QString& e) {
        if (s.ResetTemplateFlag(station))
            return true;
        e = FormatText("Unable to clear the template mark of %p", {station});
        return false;
    }, log, err);
}

bool TDataStoreGroups::DetachTemplate(const QString& station, const QString& templ, QString& log,
                                      QString& err) {
    return Broadcast(false, true, [&](TGenServer& s, bool, QString&, QString& e) {
        if (s.DetachTemplate(station, templ))
            return true;
        e = FormatText("Unable to detach %p from template %p", {station, templ});
        return false;
    }, log, err);
}

bool TDataStoreGroups::CopyTemplate(const QString& station, const QString& sensor,
                                    const QString& templ, QString& log, QString& err) {
    return Broadcast(false, true, [&](TGenServer& s, bool, QString&, QString& e) {
        // Only the error text is passed on: CopyTemplate gives nothing to the log.
        return s.CopyTemplate(station, sensor, templ, e, 0);
    }, log, err);
}

bool TDataStoreGroups::ClearDecodeTemplate(const QString& station, const QString& sensor,
                                           QString& log, QString& err) {
    return Broadcast(false, true, [&](TGenServer& s, bool, QString&, QString& e) {
        return s.ClearDecodeTemplate(station, sensor, e);
    }, log, err);
}

bool TDataStoreGroups::PropagateTemplateSensor(const QString& templ, const QString& sensor,
                                               int mode, QStringList& followers,
                                               QString& log, QString& err) {
    followers.clear();
    bool havePrimary = false, haveAny = false;
    // followers first takes the first successful answer. If the primary answers later, its answer
    // replaces that one once, and no answer after the primary's changes it. Each answer is
    // deduplicated without regard to case, in first-seen order.
    return Broadcast(false, true, [&](TGenServer& s, bool primary, QString&, QString& e) {
        QStringList list;
        if (!s.PropagateTemplateSensor(templ, sensor, e, false, mode, list))
            return false;
        if ((primary && !havePrimary) || !haveAny) {
            QStringList once;
            for (const QString& st : std::as_const(list)) {
                if (!once.contains(st, Qt::CaseInsensitive))
                    once << st;
            }
            followers = once;
            haveAny = true;
            havePrimary = havePrimary || primary;
        }
        return true;
    }, log, err);
}

bool TDataStoreGroups::GetDecodeSeqNums(const QString& station, const QString& sensor,
                                        const QString& topic, QStringList& list, QString& log,
                                        QString& err) {
    // The primary database's list is the answer; another group's only when
    // no primary answered.
    bool havePrimary = false, haveAny = false;
    // stores = false: a lookup gives no not-connected warning. If no group answers, list keeps
    // what the caller passed in.
    const bool ok = Broadcast(false, false, [&](TGenServer& s, bool primary, QString&, QString& e) {
        QStringList mine;
        if (!s.GetDecodeSeqNums(station, sensor, e, mine, topic))
            return false;
        if (primary && !havePrimary) {
            list = mine;
            havePrimary = haveAny = true;
        } else if (!haveAny) {
            list = mine;
            haveAny = true;
        }
        return true;
    }, log, err);
    return ok;
}

bool TDataStoreGroups::LoadSensorDecodeSetup(const QString& station, const QString& sensor,
                                             const QString& topic, int seqNum,
                                             TSensorDecodeSetup& rec, QString& log,
                                             QString& err) {
    bool havePrimary = false, haveAny = false;
    const TSensorDecodeSetup start = rec;
    // Every server starts from a copy of the caller's incoming record, so one server's partial
    // fill never reaches the next. rec keeps its old value if none succeeds.
    return Broadcast(false, false, [&](TGenServer& s, bool primary, QString&, QString& e) {
        TSensorDecodeSetup mine = start;
        if (!s.LoadSensorDecodeSetup(station, sensor, e, mine, topic, seqNum))
            return false;
        if (primary && !havePrimary) {
            rec = mine;
            havePrimary = haveAny = true;
        } else if (!haveAny) {
            rec = mine;
            haveAny = true;
        }
        return true;
    }, log, err);
}

bool TDataStoreGroups::RemoveTemplateDecodeLine(const QString& topic, const QString& templ,
                                                const QString& sensor, int seqNum, QString& log,
                                                QString& err) {
    // The list the server fills is dropped; only success and the error text matter here.
    return Broadcast(false, true, [&](TGenServer& s, bool, QString&, QString& e) {
        QStringList list;
        return s.RemoveTemplateDecodeLine(topic, templ, sensor, seqNum, e, list);
    }, log, err);
}

} // namespace qv

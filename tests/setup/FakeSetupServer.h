/*
 * Acts as a scripted setup server for tests. Get operations read records from a hash keyed by the
 * Get operation name plus upper-cased keys. Put operations store under that same key, so what a
 * Put sends is what the matching Get returns. Value operations work on a map keyed by upper-cased
 * "SECTION,KEY" paths. Every call first passes through log, which appends "Op|arg|..." to calls
 * and, while failAll is set, returns "connection lost" before any map is touched. Station, sensor
 * and port deletes, renames, template assignments and control operations only log. Tests plant
 * records or insert values directly, then read calls back.
 */
#pragma once
// A scripted stand-in for the setup server: records and values held in maps,
// every call logged, and any call made to fail on request. It derives from
// the in-memory store only so that operations it does not script still have
// an implementation; every operation the tests use is scripted here.

#include "setup/Record.h"
#include "setup/SetupServer.h"
#include "setup/SetupStore.h"

#include <QHash>
#include <QMap>
#include <QStringList>

namespace qv::test {

class FakeSetupServer final : public SetupStore {
public:
    // Records by "Operation|key1|key2..." (upper-case keys), as Put stored them
    // or as the test planted them.
    QHash<QString, QVariant> records;
    // Values by key path (upper case) -> value.
    QMap<QString, QString> values;
    // Arguments are logged in the case they were passed, unlike record and value keys. Tests
    // therefore compare against strings such as "GetValue|Sensor:ST:SE,RoundOffTime".
    QStringList calls;   // "PutStationSetup|A", "GetValue|Station:A,Sensors", ...
    bool failAll = false; // every call fails with an error

    // Upper-cases each key and joins with '|'. For example, ("GetStationSetup", {"st1"}) gives
    // "GetStationSetup|ST1", and an empty key list gives the operation name alone. An empty key
    // still adds a bar, as in "GetMuxSetup|".
    static QString recordKey(const char* op, const QStringList& keys) {
        QString k = QString::fromLatin1(op);
        for (const QString& part : keys)
            k += QLatin1Char('|') + part.toUpper();
        return k;
    }

    // Planted under the Get operation name, so the matching Get returns it and the call is still
    // logged.
    void plant(const char* getOp, const QStringList& keys, const QVariant& rec) {
        records.insert(recordKey(getOp, keys), rec);
    }

    Result<QVariant> GetGeneralSetup() override { return get("GetGeneralSetup", {}); }
    // Each Put passes its Get operation's name so that both share one record key. put derives the
    // Put name only for the log.
    Status PutGeneralSetup(const QVariant& rec) override { return put("GetGeneralSetup", {}, rec); }
    Result<QVariant> GetRTUServerSetup() override { return get("GetRTUServerSetup", {}); }
    Status PutRTUServerSetup(const QVariant& rec) override { return put("GetRTUServerSetup", {}, rec); }
    Result<QVariant> GetStationSetup(const QString& st) override { return get("GetStationSetup", {st}); }
    Status PutStationSetup(const QString& st, const QVariant& rec) override {
        return put("GetStationSetup", {st}, rec);
    }
    Result<QVariant> GetSensorSetup(const QString& st, const QString& se) override {
        return get("GetSensorSetup", {st, se});
    }
    Status PutSensorSetup(const QString& st, const QString& se, const QVariant& rec) override {
        return put("GetSensorSetup", {st, se}, rec);
    }
    Result<QVariant> GetComSetup(const QString& p) override { return get("GetComSetup", {p}); }
    Status PutComSetup(const QString& p, const QVariant& rec) override { return put("GetComSetup", {p}, rec); }
    Result<QVariant> GetDecoderSetup() override { return get("GetDecoderSetup", {}); }
    Status PutDecoderSetup(const QVariant& rec) override { return put("GetDecoderSetup", {}, rec); }
    Result<QVariant> GetMuxSetup(const QString& m) override { return get("GetMuxSetup", {m}); }
    Status PutMuxSetup(const QString& m, const QVariant& rec) override { return put("GetMuxSetup", {m}, rec); }
    Result<QVariant> GetSensorDecodeSetup(const QString& t, const QString& st,
                                          const QString& k) override {
        return get("GetSensorDecodeSetup", {t, st, k});
    }
    Status PutSensorDecodeSetup(const QString& t, const QString& st, const QString& k,
                                const QVariant& rec) override {
        return put("GetSensorDecodeSetup", {t, st, k}, rec);
    }
    // Values are keyed "SECTION,KEY". A key of exactly "*" removes every key under the section;
    // any other key removes just that one.
    Status DeleteKey(const QString& section, const QString& key) override {
        if (Status s = log("DeleteKey", {section, key}); !s)
            return s;
        const QString prefix = section.toUpper() + QLatin1Char(',');
        // erase returns the iterator after the removed entry, so the loop advances only when it
        // keeps an entry.
        if (key == u"*") {
            for (auto it = values.begin(); it != values.end();)
                it = it.key().startsWith(prefix) ? values.erase(it) : std::next(it);
        } else {
            values.remove(prefix + key.toUpper());
        }
        return {};
    }
    // Stores under "SECTION,KEY" upper-cased. For example, WriteKey("LOGINFO:ST1", "0", …) can be
    // read back by GetValue("LOGINFO:ST1,0") in any case.
    Status WriteKey(const QString& section, const QString& key, const QString& value) override {
        if (Status s = log("WriteKey", {section, key, value}); !s)
            return s;
        values.insert(section.toUpper() + QLatin1Char(',') + key.toUpper(), value);
        return {};
    }
    // A missing path answers the text "ERROR", not an error status. A failed call is the only
    // error.
    Result<QString> GetValue(const QString& path) override {
        if (Status s = log("GetValue", {path}); !s)
            return Error{s.error()};
        const QString p = path.toUpper();
        // A path ending in ",*" lists the keys in that section. Chopping the "*" leaves the prefix
        // "SECT,". Matching keys are returned without the prefix, comma-joined in the map's sorted
        // order; for example, LOGINFO:ST1,0 and LOGINFO:ST1,3 give "0,3".
        if (p.endsWith(QLatin1String(",*"))) {
            const QString prefix = p.chopped(1);
            QStringList keys;
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                if (it.key().startsWith(prefix))
                    keys << it.key().mid(prefix.size());
            }
            // An empty section answers "ERROR", the same answer as a missing value.
            return keys.isEmpty() ? QStringLiteral("ERROR") : keys.join(QLatin1Char(','));
        }
        return values.value(p, QStringLiteral("ERROR"));
    }
    Status SetValue(const QString& path, const QString& value) override {
        if (Status s = log("SetValue", {path, value}); !s)
            return s;
        values.insert(path.toUpper(), value);
        return {};
    }
    Result<QVariant> GetPollGroupSetup(const QString& g) override { return get("GetPollGroupSetup", {g}); }
    Status PutPollGroupSetup(const QString& g, const QVariant& rec) override {
        return put("GetPollGroupSetup", {g}, rec);
    }
    Result<QVariant> GetDataServerSetup() override { return get("GetDataServerSetup", {}); }
    Status PutDataServerSetup(const QVariant& rec) override { return put("GetDataServerSetup", {}, rec); }
    Status NotifySetupChanged(const QString& c) override { return log("NotifySetupChanged", {c}); }
    Status ReInitialize(const QString& c) override { return log("ReInitialize", {c}); }
    Status ShutdownApplications(const QString& c) override { return log("ShutdownApplications", {c}); }
    Result<QVariant> GetStationSummary(const QString& r) override { return get("GetStationSummary", {r}); }
    Result<QVariant> GetComPortSummary(const QString& p) override { return get("GetComPortSummary", {p}); }
    Result<QVariant> GetMuxPortSummary(const QString& m) override { return get("GetMuxPortSummary", {m}); }
    Result<QVariant> GetPollGroupSummary(const QString& r) override { return get("GetPollGroupSummary", {r}); }
    Status DeleteStation(const QString& st) override { return log("DeleteStation", {st}); }
    Status DeleteSensor(const QString& st, const QString& se) override { return log("DeleteSensor", {st, se}); }
    Status DeleteComPort(const QString& p) override { return log("DeleteComPort", {p}); }
    Status UnassignTemplate(const QString& st, const QString& t) override {
        return log("UnassignTemplate", {st, t});
    }
    // Looks only at the values map, by exact upper-cased path; planted records do not count.
    Result<bool> KeyExists(const QString& path) override {
        if (Status s = log("KeyExists", {path}); !s)
            return Error{s.error()};
        return values.contains(path.toUpper());
    }
    Status RenameComPort(const QString& a, const QString& b) override { return log("RenameComPort", {a, b}); }
    Status SaveSettings() override { return log("SaveSettings", {}); }
    Status SetLogin(const QString& c, const QString& u, const QString& a) override {
        return log("SetLogin", {c, u, a});
    }
    Result<LoginInfo> GetLogin() override {
        if (Status s = log("GetLogin", {}); !s)
            return Error{s.error()};
        return LoginInfo{QStringLiteral("NONE"), QString()};
    }
    Result<QVariant> GetDataStoreGroupSummary(const QString& r) override {
        return get("GetDataStoreGroupSummary", {r});
    }
    Result<QVariant> GetDataStoreGroupSetup(const QString& g) override {
        return get("GetDataStoreGroupSetup", {g});
    }
    Status PutDataStoreGroupSetup(const QString& g, const QVariant& rec) override {
        return put("GetDataStoreGroupSetup", {g}, rec);
    }
    Status AssignTemplate(const QString& st, const QString& t) override { return log("AssignTemplate", {st, t}); }
    // An empty answer, as from a startup in which no program failed.
    Result<QString> StartupApplications(const QString& c) override {
        if (Status s = log("StartupApplications", {c}); !s)
            return Error{s.error()};
        return QString();
    }
    Result<QVariant> GetDDSSetup() override { return get("GetDDSSetup", {}); }
    Status PutDDSSetup(const QVariant& rec) override { return put("GetDDSSetup", {}, rec); }
    Result<QVariant> GetLinkSetup() override { return get("GetLinkSetup", {}); }
    Status PutLinkSetup(const QVariant& rec) override { return put("GetLinkSetup", {}, rec); }
    Status RenameStation(const QString& a, const QString& b) override { return log("RenameStation", {a, b}); }
    Result<QList<StationOverview>> GetStationOverview() override {
        if (Status s = log("GetStationOverview", {}); !s)
            return Error{s.error()};
        return QList<StationOverview>{};
    }

private:
    // The call is logged even when failAll makes it fail, so tests see every attempt.
    Status log(const char* op, const QStringList& args) {
        calls << (QStringList{QString::fromLatin1(op)} + args).join(QLatin1Char('|'));
        if (failAll)
            return Error{QStringLiteral("connection lost")};
        return {};
    }
    // A record that was never planted or put comes back as a null QVariant with success. Callers
    // must treat that as a missing record.
    Result<QVariant> get(const char* op, const QStringList& keys) {
        if (Status s = log(op, keys); !s)
            return Error{s.error()};
        return records.value(recordKey(op, keys)); // null when missing
    }
    // Logging comes first. When failAll is set the record is not stored, so a failed Put leaves
    // the previous record in place.
    Status put(const char* getOp, const QStringList& keys, const QVariant& rec) {
        QByteArray putOp(getOp);
        // Overwrites the first three characters: "GetSensorSetup" becomes "PutSensorSetup".
        putOp.replace(0, 3, "Put");
        if (Status s = log(putOp.constData(), keys); !s)
            return s;
        records.insert(recordKey(getOp, keys), rec);
        return {};
    }
};

} // namespace qv::test

/*
 * An in-memory IQVSetupCom for the import tests. Records live as QVariant values in maps whose
 * keys are upper-cased by fold, so every lookup ignores case. Each Put, Delete and SetValue goes
 * through write, which checks `failing` first; only when the write passes is the line appended to
 * `log` and the map changed. The Get methods of the import go through read and so obey readsFail.
 * addStation fills the station map, the general record's station list and the station's sensor
 * list value together, without logging.
 */
#pragma once
// A small setup server for the import tests: records and key-path values in
// maps, a log of every write in call order, and failures on demand.

#include "setup/Records.h"
#include "setup/SetupServer.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <functional>

namespace qv::test {

class FakeSetupServer : public IQVSetupCom {
public:
    // Starts as a default general record; addStation appends to its Stations list.
    QVariant general = QVariant(ToArray(DefaultGeneral(QStringLiteral("/home/qv/"))));
    QMap<QString, QVariant> stations;  // folded station name
    QMap<QString, QVariant> sensors;   // folded "station:sensor"
    // For example the fuzz setup stores its scheme under "GOESTIMED:FUZZ:STAGE-1".
    QMap<QString, QVariant> schemes;   // folded "topic:station:key"
    QMap<QString, QVariant> ports;     // folded port name
    QMap<QString, QString> values;     // folded key path
    // A refused write is never appended, so the log shows only writes that took effect.
    QStringList log;                   // writes, in order
    // A write whose log line starts with one of these fails.
    QStringList failing;
    // Reads fail (a lost connection).
    bool readsFail = false;

    // Upper-casing makes "fuzz:stage" and "FUZZ:STAGE" the same entry.
    static QString fold(const QString& s) { return s.toUpper(); }

    void putValue(const QString& keyPath, const QString& v) { values[fold(keyPath)] = v; }
    // Gives an empty QString for a missing key, unlike GetValue, which answers "ERROR".
    QString value(const QString& keyPath) const { return values.value(fold(keyPath)); }

    // These accessors read the maps directly, bypassing readsFail and the log, so a test can
    // inspect what was stored.
    TStationSetup station(const QString& name) const {
        TStationSetup r;
        FromArray(stations.value(fold(name)), r);
        return r;
    }
    TSensorSetup sensor(const QString& st, const QString& se) const {
        TSensorSetup r;
        FromArray(sensors.value(fold(st + QLatin1Char(':') + se)), r);
        return r;
    }
    TSensorDecodeSetup scheme(const QString& topic, const QString& st, const QString& key) const {
        TSensorDecodeSetup r;
        FromArray(schemes.value(fold(topic + QLatin1Char(':') + st + QLatin1Char(':') + key)), r);
        return r;
    }
    TGeneralSetup generalSetup() const {
        TGeneralSetup g;
        FromArray(general, g);
        return g;
    }
    // Bypasses write, so this setup is neither logged nor refused by `failing`. The name is
    // appended to Stations with a comma, and adding one name twice lists it twice. The sensor list
    // goes under "Station:<id>,Sensors", e.g. "Station:FUZZ,Sensors" = "STAGE,OLD".
    void addStation(const TStationSetup& s) {
        stations[fold(s.StationId)] = QVariant(ToArray(s));
        TGeneralSetup g = generalSetup();
        g.Stations += (g.Stations.isEmpty() ? QString() : QStringLiteral(",")) + s.StationId;
        general = QVariant(ToArray(g));
        putValue(QStringLiteral("Station:") + s.StationId + QStringLiteral(",Sensors"), s.SensorList);
    }

    // The prefix match ignores case: a `failing` entry "sensor " refuses every PutSensorSetup,
    // while "station FUZZ" refuses only that station.
    Status write(const QString& line) {
        for (const QString& f : failing)
            if (line.startsWith(f, Qt::CaseInsensitive))
                return Error{QStringLiteral("refused by the test")};
        log.append(line);
        return {};
    }
    template <class T>
    Result<T> read(T v) {
        if (readsFail)
            return Error{QStringLiteral("connection lost")};
        return v;
    }

    Result<QVariant> GetGeneralSetup() override { return read(general); }
    Status PutGeneralSetup(const QVariant& rec) override {
        Status s = write(QStringLiteral("general"));
        // The stored record changes only after the write passed, so a refused write leaves the
        // maps as they were.
        if (s.ok())
            general = rec;
        return s;
    }
    Result<QVariant> GetStationSetup(const QString& st) override {
        // A missing station yields an empty QVariant as a success, not an error.
        return read(stations.value(fold(st)));
    }
    Status PutStationSetup(const QString& st, const QVariant& rec) override {
        // The log line keeps the name as passed, while the map key is folded.
        Status s = write(QStringLiteral("station ") + st);
        if (s.ok())
            stations[fold(st)] = rec;
        return s;
    }
    Result<QVariant> GetSensorSetup(const QString& st, const QString& se) override {
        return read(sensors.value(fold(st + QLatin1Char(':') + se)));
    }
    Status PutSensorSetup(const QString& st, const QString& se, const QVariant& rec) override {
        // The log joins station and sensor with '.', the map key with ':', so a `failing` prefix
        // must read like "sensor FUZZ.STAGE".
        Status s = write(QStringLiteral("sensor ") + st + QLatin1Char('.') + se);
        if (s.ok())
            sensors[fold(st + QLatin1Char(':') + se)] = rec;
        return s;
    }
    Result<QVariant> GetSensorDecodeSetup(const QString& t, const QString& st,
                                          const QString& k) override {
        return read(schemes.value(fold(t + QLatin1Char(':') + st + QLatin1Char(':') + k)));
    }
    Status PutSensorDecodeSetup(const QString& t, const QString& st, const QString& k,
                                const QVariant& rec) override {
        // One key, built once, serves both the log line and the map entry.
        const QString key = t + QLatin1Char(':') + st + QLatin1Char(':') + k;
        Status s = write(QStringLiteral("scheme ") + key);
        if (s.ok())
            schemes[fold(key)] = rec;
        return s;
    }
    Result<QVariant> GetComSetup(const QString& port) override {
        return read(ports.value(fold(port)));
    }
    // Removes only the sensor record, leaving the station's sensor list value untouched. Deleting
    // an absent sensor is still logged.
    Status DeleteSensor(const QString& st, const QString& se) override {
        Status s = write(QStringLiteral("delete ") + st + QLatin1Char('.') + se);
        if (s.ok())
            sensors.remove(fold(st + QLatin1Char(':') + se));
        return s;
    }
    // A path ending ",*" lists what follows the prefix in every stored key, upper-cased,
    // comma-joined and in QMap key order. For example "Station:FUZZ,*" gives prefix
    // "STATION:FUZZ," and the answer "SENSORS". No match, or a missing plain key, answers "ERROR".
    Result<QString> GetValue(const QString& keyPath) override {
        if (readsFail)
            return Error{QStringLiteral("connection lost")};
        const QString k = fold(keyPath);
        if (k.endsWith(QLatin1String(",*"))) {
            const QString prefix = k.left(k.size() - 1);
            QStringList keys;
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                if (it.key().startsWith(prefix))
                    keys << it.key().mid(prefix.size());
            return keys.isEmpty() ? QStringLiteral("ERROR") : keys.join(QLatin1Char(','));
        }
        return values.contains(k) ? values.value(k) : QStringLiteral("ERROR");
    }
    Status SetValue(const QString& keyPath, const QString& value) override {
        // The log line keeps the key path's case; only the map key is folded.
        Status s = write(QStringLiteral("value ") + keyPath + QLatin1Char('=') + value);
        if (s.ok())
            values[fold(keyPath)] = value;
        return s;
    }

    // Not used by the import.
    Result<QVariant> GetRTUServerSetup() override { return QVariant(); }
    Status PutRTUServerSetup(const QVariant&) override { return write(QStringLiteral("rtu")); }
    Status PutComSetup(const QString&, const QVariant&) override { return write(QStringLiteral("port")); }
    Result<QVariant> GetDecoderSetup() override { return QVariant(); }
    Status PutDecoderSetup(const QVariant&) override { return write(QStringLiteral("decoder")); }
    Result<QVariant> GetMuxSetup(const QString&) override { return QVariant(); }
    Status PutMuxSetup(const QString&, const QVariant&) override { return write(QStringLiteral("mux")); }
    // Only logs; no value is removed.
    Status DeleteKey(const QString& s, const QString& k) override {
        return write(QStringLiteral("deletekey ") + s + QLatin1Char(',') + k);
    }
    Status WriteKey(const QString& s, const QString& k, const QString& v) override {
        // Joins section and key with a comma, so this is stored and logged as "value s,k=v"
        // through SetValue.
        return SetValue(s + QLatin1Char(',') + k, v);
    }
    Result<QVariant> GetPollGroupSetup(const QString&) override { return QVariant(); }
    Status PutPollGroupSetup(const QString&, const QVariant&) override { return write(QStringLiteral("pollgroup")); }
    Result<QVariant> GetDataServerSetup() override { return QVariant(); }
    Status PutDataServerSetup(const QVariant&) override { return write(QStringLiteral("dataserver")); }
    Status NotifySetupChanged(const QString&) override { return write(QStringLiteral("notify")); }
    Status ReInitialize(const QString&) override { return write(QStringLiteral("reinit")); }
    Status ShutdownApplications(const QString&) override { return write(QStringLiteral("shutdown")); }
    Result<QVariant> GetStationSummary(const QString&) override { return QVariant(); }
    Result<QVariant> GetComPortSummary(const QString&) override { return QVariant(); }
    Result<QVariant> GetMuxPortSummary(const QString&) override { return QVariant(); }
    Result<QVariant> GetPollGroupSummary(const QString&) override { return QVariant(); }
    Status DeleteStation(const QString& st) override { return write(QStringLiteral("deletestation ") + st); }
    Status DeleteComPort(const QString&) override { return write(QStringLiteral("deleteport")); }
    Status UnassignTemplate(const QString&, const QString&) override { return write(QStringLiteral("unassign")); }
    // Answers from the values map without checking readsFail or logging.
    Result<bool> KeyExists(const QString& keyPath) override { return values.contains(fold(keyPath)); }
    Status RenameComPort(const QString&, const QString&) override { return write(QStringLiteral("renameport")); }
    Status SaveSettings() override { return write(QStringLiteral("save")); }
    Status SetLogin(const QString&, const QString&, const QString&) override { return write(QStringLiteral("login")); }
    // Always reports the login "NONE" with an empty second field.
    Result<LoginInfo> GetLogin() override { return LoginInfo{QStringLiteral("NONE"), QString()}; }
    Result<QVariant> GetDataStoreGroupSummary(const QString&) override { return QVariant(); }
    Result<QVariant> GetDataStoreGroupSetup(const QString&) override { return QVariant(); }
    Status PutDataStoreGroupSetup(const QString&, const QVariant&) override { return write(QStringLiteral("dsg")); }
    Status AssignTemplate(const QString&, const QString&) override { return write(QStringLiteral("assign")); }
    // Returns an empty string without logging.
    Result<QString> StartupApplications(const QString&) override { return QString(); }
    Result<QVariant> GetDDSSetup() override { return QVariant(); }
    Status PutDDSSetup(const QVariant&) override { return write(QStringLiteral("dds")); }
    Result<QVariant> GetLinkSetup() override { return QVariant(); }
    Status PutLinkSetup(const QVariant&) override { return write(QStringLiteral("link")); }
    Status RenameStation(const QString&, const QString&) override { return write(QStringLiteral("renamestation")); }
    Result<QList<StationOverview>> GetStationOverview() override { return QList<StationOverview>{}; }
};

} // namespace qv::test

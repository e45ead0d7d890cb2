/*
 * Tests fill the public sensors and stations hashes, and sensor() seeds an enabled default record.
 * GetValue then splits a key path such as "Sensor:ST1:STAGE,Enable" into a record lookup and a
 * field key, and answers with that field's text. The decoder and RTU server records are optional:
 * when set they are returned as arrays, otherwise their getters fail. Three hooks shape GetValue:
 * valueCalls counts every call, duringCall runs first inside each call, and failCalls turns each
 * call into an Error. No override writes back, so records change only when a test edits the hashes
 * or the optionals.
 */
#pragma once
// A small setup server for the storage tests and benchmark: sensor and
// station settings answered through the records' own key-path view
// (setup/Record.h), so "Enable" reaches the sensor's Enabled field the same
// way it does at the real server. Every other operation fails.

#include "setup/Record.h"
#include "setup/Records.h"
#include "setup/SetupServer.h"

#include <QHash>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

namespace qv::test {

class FakeSetup : public IQVSetupCom {
public:
    QHash<QString, TSensorSetup> sensors;   // key: "ST:SE" upper-cased
    QHash<QString, TStationSetup> stations; // key: station upper-cased
    // Left empty, GetDecoderSetup answers "not supported"; a test that needs the decoder's record
    // assigns one here, as rtu below does for GetRTUServerSetup.
    std::optional<TDecoderSetup> decoder;
    std::optional<TRTUServerSetup> rtu;
    // Incremented before duringCall and before the failCalls check, so calls that end in an Error
    // still count. It is atomic, so increments from several threads are not lost.
    std::atomic<int> valueCalls{0};
    bool failCalls = false; // every GetValue fails (a lost link)
    std::function<void()> duringCall; // runs inside every GetValue (an event delivered then)

    // Returns the record for station st and sensor se. A new pair is created from DefaultSensor
    // with Enabled forced to true; an existing record comes back unchanged, Enabled included. The
    // key is built exactly as GetValue builds it, so "st1"/"stage" and "ST1"/"STAGE" name the same
    // record.
    TSensorSetup& sensor(const QString& st, const QString& se) {
        auto it = sensors.find((st + u':' + se).toUpper());
        if (it == sensors.end()) {
            it = sensors.insert((st + u':' + se).toUpper(), DefaultSensor(st, se));
            it->Enabled = true;
        }
        return *it;
    }

    // For "Sensor:ST1:STAGE,Enable" the last comma splits off section "Sensor:ST1:STAGE" and key
    // "Enable". The section's three colon parts pick sensor "ST1:STAGE", FieldIndexByKey maps the
    // key to a field index, and FieldText returns that field's text. A missing comma, an unknown
    // section shape, a missing record or an unknown key yields the text "ERROR" as a successful
    // value, not an Error.
    Result<QString> GetValue(const QString& keyPath) override {
        ++valueCalls;
        // The hook runs before the failCalls check, so it runs on a lost link as well.
        if (duringCall)
            duringCall();
        if (failCalls)
            return Error{QStringLiteral("link lost")};
        // lastIndexOf is used because the key after the final comma holds no comma, while the
        // section before it may.
        const qsizetype comma = keyPath.lastIndexOf(u',');
        if (comma < 0)
            return QStringLiteral("ERROR");
        const QString section = keyPath.left(comma);
        const QString key = keyPath.mid(comma + 1);
        const QStringList parts = section.split(u':');
        if (parts.size() == 3 && KeyEquals(parts[0], "Sensor")) {
            auto it = sensors.constFind((parts[1] + u':' + parts[2]).toUpper());
            const int index = FieldIndexByKey<TSensorSetup>(key);
            if (it == sensors.constEnd() || index < 0)
                return QStringLiteral("ERROR");
            return FieldText(*it, index);
        }
        // A station section has one colon: "Station:ST1" looks up "ST1" upper-cased in stations.
        if (parts.size() == 2 && KeyEquals(parts[0], "Station")) {
            auto it = stations.constFind(parts[1].toUpper());
            const int index = FieldIndexByKey<TStationSetup>(key);
            if (it == stations.constEnd() || index < 0)
                return QStringLiteral("ERROR");
            return FieldText(*it, index);
        }
        return QStringLiteral("ERROR");
    }
    Result<QVariant> GetDecoderSetup() override {
        if (!decoder)
            return Error{QStringLiteral("not supported")};
        // The stored record is passed through ToArray and wrapped in a QVariant on each call; the
        // optional itself is not changed.
        return QVariant(ToArray(*decoder));
    }
    Result<QVariant> GetRTUServerSetup() override {
        if (!rtu)
            return Error{QStringLiteral("not supported")};
        return QVariant(ToArray(*rtu));
    }

    // This and every override below answer "not supported" without touching any field. Code that
    // reaches one gets a failed Result or Status, and SetValue and the Put methods never change
    // the hashes.
    Result<QVariant> GetGeneralSetup() override { return Error{QStringLiteral("not supported")}; }
    Status PutGeneralSetup(const QVariant& rec) override { return Error{QStringLiteral("not supported")}; }
    Status PutRTUServerSetup(const QVariant& rec) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetStationSetup(const QString& station) override { return Error{QStringLiteral("not supported")}; }
    Status PutStationSetup(const QString& station, const QVariant& rec) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetSensorSetup(const QString& station, const QString& sensor) override { return Error{QStringLiteral("not supported")}; }
    Status PutSensorSetup(const QString& station, const QString& sensor, const QVariant& rec) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetComSetup(const QString& port) override { return Error{QStringLiteral("not supported")}; }
    Status PutComSetup(const QString& port, const QVariant& rec) override { return Error{QStringLiteral("not supported")}; }
    Status PutDecoderSetup(const QVariant& rec) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetMuxSetup(const QString& mux) override { return Error{QStringLiteral("not supported")}; }
    Status PutMuxSetup(const QString& mux, const QVariant& rec) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetSensorDecodeSetup(const QString& topic, const QString& station, const QString& sensorKey) override { return Error{QStringLiteral("not supported")}; }
    Status PutSensorDecodeSetup(const QString& topic, const QString& station, const QString& sensorKey, const QVariant& rec) override { return Error{QStringLiteral("not supported")}; }
    Status DeleteKey(const QString& section, const QString& key) override { return Error{QStringLiteral("not supported")}; }
    Status WriteKey(const QString& section, const QString& key, const QString& value) override { return Error{QStringLiteral("not supported")}; }
    Status SetValue(const QString& keyPath, const QString& value) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetPollGroupSetup(const QString& group) override { return Error{QStringLiteral("not supported")}; }
    Status PutPollGroupSetup(const QString& group, const QVariant& rec) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetDataServerSetup() override { return Error{QStringLiteral("not supported")}; }
    Status PutDataServerSetup(const QVariant& rec) override { return Error{QStringLiteral("not supported")}; }
    Status NotifySetupChanged(const QString& clientId) override { return Error{QStringLiteral("not supported")}; }
    Status ReInitialize(const QString& clientId) override { return Error{QStringLiteral("not supported")}; }
    Status ShutdownApplications(const QString& clientId) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetStationSummary(const QString& request) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetComPortSummary(const QString& port) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetMuxPortSummary(const QString& mux) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetPollGroupSummary(const QString& request) override { return Error{QStringLiteral("not supported")}; }
    Status DeleteStation(const QString& station) override { return Error{QStringLiteral("not supported")}; }
    Status DeleteSensor(const QString& station, const QString& sensor) override { return Error{QStringLiteral("not supported")}; }
    Status DeleteComPort(const QString& port) override { return Error{QStringLiteral("not supported")}; }
    Status UnassignTemplate(const QString& station, const QString& templ) override { return Error{QStringLiteral("not supported")}; }
    Result<bool> KeyExists(const QString& keyPath) override { return Error{QStringLiteral("not supported")}; }
    Status RenameComPort(const QString& oldName, const QString& newName) override { return Error{QStringLiteral("not supported")}; }
    Status SaveSettings() override { return Error{QStringLiteral("not supported")}; }
    Status SetLogin(const QString& clientId, const QString& user, const QString& accessCode) override { return Error{QStringLiteral("not supported")}; }
    Result<LoginInfo> GetLogin() override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetDataStoreGroupSummary(const QString& request) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetDataStoreGroupSetup(const QString& group) override { return Error{QStringLiteral("not supported")}; }
    Status PutDataStoreGroupSetup(const QString& group, const QVariant& rec) override { return Error{QStringLiteral("not supported")}; }
    Status AssignTemplate(const QString& station, const QString& templ) override { return Error{QStringLiteral("not supported")}; }
    Result<QString> StartupApplications(const QString& clientId) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetDDSSetup() override { return Error{QStringLiteral("not supported")}; }
    Status PutDDSSetup(const QVariant& rec) override { return Error{QStringLiteral("not supported")}; }
    Result<QVariant> GetLinkSetup() override { return Error{QStringLiteral("not supported")}; }
    Status PutLinkSetup(const QVariant& rec) override { return Error{QStringLiteral("not supported")}; }
    Status RenameStation(const QString& oldName, const QString& newName) override { return Error{QStringLiteral("not supported")}; }
    Result<QList<StationOverview>> GetStationOverview() override { return Error{QStringLiteral("not supported")}; }
};

} // namespace qv::test

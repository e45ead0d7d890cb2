#pragma once
// The reader-neutral half of an import plan. A reader (ISetupReader) tells
// the builder what its file holds; the builder keeps what every kind of file
// shares:
//
//  - the dialog's fields: the station name and unit ID checks, the chosen
//    site type and port, the question put to the operator;
//  - the setup as the server holds it: the general setup, the existing
//    station (whose other settings are kept) and its old sensors;
//  - a view of the setup server as the import goes on: reads see the server
//    without the station's old sensors and their decoding schemes (they are
//    deleted first) and with every record the plan stored before, so a
//    reader that re-reads a sensor it stored gets its own record back;
//  - names, satellite and unit identifiers, channel registrations;
//  - the end state: one record per station, sensor and scheme, in the order
//    they were first stored, which ApplyImport then writes once each.
//
// Nothing is written to the setup server. Without a server (a check of the
// file alone, when it is opened) reads find nothing and the checks that need
// the server are left to the real plan.

#include "import/ImportPlan.h"
#include "import/SetupReader.h"

#include <QHash>

#include <functional>

namespace qv {

class PlanBuilder {
public:
    PlanBuilder(IQVSetupCom* server, const ImportSource& source, const ImportOptions& options);

    // The dialog's fields and the setup as stored. False when refused.
    bool begin();
    // Completes the plan (identifiers in use, the station's sensor list, the
    // old sensors and schemes to delete, the general setup).
    PlanOutcome finish();

    // ---- refusals: each returns false, so a reader can `return refuse...` ----
    bool refuse(int number, const QString& detail);
    bool refuse(const QString& message, const QString& detail = QString());
    // "Error 957" with where the file went wrong.
    bool refuseAt(const FileFault& fault);
    bool refuseLine(int line, const QString& reason) { return refuseAt({line, -1, reason}); }
    bool refuseOffset(qint64 offset, const QString& reason) { return refuseAt({0, offset, reason}); }
    bool refused() const { return m_refusal.has_value(); }
    const PlanOutcome& refusal() const { return *m_refusal; }

    bool checking() const { return m_server == nullptr; }
    IQVSetupCom* server() const { return m_server; }
    ImportPlan& plan() { return m_plan; }
    const ImportSource& source() const { return m_source; }
    const ImportOptions& options() const { return m_options; }
    // The working station: the stored record of an existing station (its
    // other settings are kept) or the defaults, named, with an empty sensor
    // list; finish() fills the list from the stored sensors.
    TStationSetup& station() { return m_station; }
    bool haveStationRecord() const { return m_haveRecord; }
    // The site type text the dialog chose for a .KPX or .ETT file, mapped to
    // the kind ("Kepra" or "6630"; "4850" or "2950"); empty for other kinds.
    const QString& siteTypeText() const { return m_siteTypeText; }

    // The unit ID as the station's primary radio address; a secondary one is kept.
    void setRadioAddress(const QString& unitId);
    // The port chosen in the dialog becomes the station's primary port;
    // `direct` adjusts the station when the port is a direct one. A port that
    // does not exist refuses the import (Error 942). A GOES station gets none.
    bool applyPort(const std::function<void(TStationSetup&)>& direct = {});
    // The dialog's fields of a .KPX or .ETT import: unit ID (and radio
    // address), the chosen port, the setup file, the site type.
    bool applyDialogFields();

    // ---- reads ----
    TSensorSetup sensorOrDefault(const QString& name);
    TSensorDecodeSetup schemeOrDefault(const QString& topic, const QString& key);
    // A scheme this plan stored, or null.
    TSensorDecodeSetup* builtScheme(const QString& topic, const QString& key);
    bool sensorStored(const QString& name) const;
    // The stored sensors' names, in the station's list order.
    QStringList sensorNames() const;

    // ---- writes ----
    // Stores a sensor (replacing this plan's earlier record of it) and adds
    // it to the station's list. A new name is checked first (`where` names
    // the place in the file for the refusal).
    bool storeSensor(TSensorSetup sensor, const FileFault& where = {},
                     const QString& slot = QString());
    // Marks a stored sensor as logged (shown in the plan).
    void markLogged(const QString& name);
    // A sensor with its schemes, as the reader made them (names checked by the reader).
    void addSensor(const ImportSensor& sensor);
    // Stores a decoding scheme under its topic and key, replacing this
    // plan's earlier record of it. It goes with the sensor whose name is its
    // key, or its key without a "-" number.
    void storeScheme(const TSensorDecodeSetup& scheme);
    // Registers a GOES channel. A channel that reads as 0 is not registered
    // (a note says so); a channel that would break its key path refuses.
    bool addChannel(const QString& channel, const QString& kind, const QString& what,
                    const FileFault& where = {});
    // The station's satellite ID from the file. Empty or all zeros: none
    // (the station keeps its own); otherwise it must be 8 characters (Error
    // 939). `registered`: "SATID," + ID is written for the station, which
    // another station must not own (Error 940).
    bool useSatelliteId(const QString& id, bool registered, const FileFault& where = {});
    void note(const QString& text);

private:
    QString fold(const QString& s) const;
    bool isOldSensor(const QString& name) const;
    bool goesWithOldSensor(const QString& key) const;

    IQVSetupCom* m_server;
    const ImportSource& m_source;
    ImportOptions m_options;
    ImportPlan m_plan;
    TStationSetup m_station;
    TGeneralSetup m_general;
    bool m_listed = false; // the station is an item of the general setup's station list
    QString m_recordedSensors;
    bool m_haveRecord = false;
    QString m_siteTypeText;
    QStringList m_oldSensors;
    QHash<QString, qsizetype> m_oldIndex; // folded name
    std::optional<PlanOutcome> m_refusal;
    QString m_readError;

    QList<ImportSensor> m_sensors;
    QHash<QString, qsizetype> m_sensorIndex; // folded name
    QHash<QString, QString> m_laterKeys;     // folded NAME of a sensor "NAME-<digits>" -> its name
    QList<TSensorDecodeSetup> m_schemes;
    QHash<QString, qsizetype> m_schemeIndex; // folded topic + ':' + key
};

} // namespace qv

#pragma once
// The import driver, without the toolkit: open a logger setup file, build the
// complete set of changes it makes (the plan), and only then apply the plan
// through the setup server.
//
//   ImportSource src = OpenImportSource(path);      // read and check the file
//   PlanOutcome p = PlanImport(server, src, opts);  // read the setup, decide
//   ApplyReport r = ApplyImport(server, *p.plan);   // write, in a fixed order
//
// Nothing is written to the setup server before ApplyImport, and ApplyImport
// never runs on a file that was refused: a wrong or broken file never
// damages a setup.

#include "import/SetupReader.h"
#include "import/StoreBroadcast.h"
#include "import/T4700Setup.h"
#include "setup/Records.h"
#include "setup/SetupServer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

// The kind of a setup file, by its extension (case ignored).
enum class ImportKind : int {
    Refused = 0,
    Setup4700 = 1, // ".SET": 4700/4710 logger setup
    Kepra = 2,     // ".KPX": Kepra or 6630 setup
    Tessary = 3,   // ".TYR": Tessary transmitter setup
    Setup4850 = 4, // ".ETT": 4850 or 2950 setup
    Setup2950 = 5, // treated like 4850; no extension gives it
};

ImportKind ImportKindOfPath(const QString& path);

// The open-file dialog's filter.
QString ImportFileFilter();

// Checks the operator's choice of file before the dialog opens: an empty
// name (Error 920), a missing file (the name + " does not exist"), an
// extension of no known kind (refused without a message).
struct FileChoice {
    bool ok = false;
    ImportKind kind = ImportKind::Refused;
    QString message; // empty when ok, or when refused silently
};
FileChoice CheckImportFile(const QString& path);

// A setup file opened for import.
struct ImportSource {
    QString path;
    ImportKind kind = ImportKind::Refused;
    bool ready = false;  // the file can be imported
    bool goes = false;   // decoding schemes are made (Transmit_Mode not OFF)
    QString message;     // why it is not ready: "Error 957: ..." or "Error 958: ..."
    QString detail;      // the reader's reason or its invalid-items report
    FileFault fault;     // where a text or binary file went wrong, when known
    QString proposedUnitId;
    QString proposedStation;
    std::shared_ptr<ISetupReader> reader; // the reader of the file's kind
};

// Reads and checks the whole file. A .SET file's items and, for a GOES file,
// its decoding lines are built; a .KPX, .ETT or .TYR file is read and planned
// once against no setup server, so that every fault of the file itself is
// found before the dialog's Import is pressed.
ImportSource OpenImportSource(const QString& path);
// The same on bytes already in memory; `path` gives the kind and the names.
ImportSource OpenImportSource(const QString& path, const QByteArray& bytes);

// The operator's choices in the dialog.
struct ImportOptions {
    QString stationName; // empty: the proposed name
    QString comPort;     // the port chosen for the station, empty for none
    QString unitId;      // .KPX and .ETT: empty for the proposed unit ID
    QString siteType;    // .KPX and .ETT: the site type list's text ("2950", "4850",
                         // "6630", "Kepra"); empty for the kind's own (Kepra, 4850)
};

struct ChannelRegistration {
    QString channel;
    QString kind; // "GOESTIMED" or "GOESRANDOM"
};

// A decoding scheme by its section parts.
struct SchemeRef {
    QString topic; // "GoesTimed", "GoesRandom"
    QString key;   // the scheme name ("STAGE", "STAGE-1", "Battery")
};

struct ImportSensor {
    QString listName;  // the logger's name of the slot ("Analog1")
    bool logged = false;
    TSensorSetup sensor;
    QList<TSensorDecodeSetup> schemes;
};

struct ImportPlan {
    QString path;
    ImportKind kind = ImportKind::Refused;
    bool goes = false;
    QString stationName;
    QString unitId;
    bool existingStation = false;
    QString actionText;   // "create a new" / "modify an existing"
    QString confirmation; // the question put to the operator

    // What is written, in this order.
    QStringList sensorsToDelete;              // the existing station's sensors
    QList<SchemeRef> schemesToDelete;         // the station's decoding schemes the file no
                                              // longer has and no deleted sensor takes along
    QList<ChannelRegistration> channels;      // "Channel," + channel = kind
    QList<ImportSensor> sensors;              // schemes, then the sensor
    QString loggedSensors;                    // "LOGINFO:" + station + ",0"; empty: not written
    TStationSetup station;
    QString satelliteId;                      // "SATID," + id = station; empty: not written
    TGeneralSetup general;                    // stored last
    bool joinsStationList = false;            // the station is added to "General,Stations"

    QStringList skippedSensors; // list names of the disabled slots
    QStringList notes;          // what the operator should know (not failures)
};

struct PlanOutcome {
    std::optional<ImportPlan> plan;
    QString message; // the numbered message of a refusal
    QString detail;  // what exactly is wrong
    FileFault fault; // where the file went wrong, when that is the reason
    bool ok() const { return plan.has_value(); }
};

// Reads what the plan needs from the setup server (station list, existing
// station, general setup, identifiers in use, the chosen port) and builds the
// plan. Writes nothing.
PlanOutcome PlanImport(IQVSetupCom& server, const ImportSource& source,
                       const ImportOptions& options);

struct ApplyReport {
    bool ok = true;          // every step succeeded
    QStringList written;     // what was stored, one line each
    QStringList failures;    // numbered messages of the steps that failed
    QStringList storedSensors; // the station's sensors as stored, in order
    QString finalMessage;    // "Import finished." and a summary
};

// The steps of an import, as the status panel names them.
enum class ImportStep {
    Station,      // "Importing Station Setup...": old sensors go, channels are registered
    Sensors,      // "Importing Sensor Setup...": a sensor, then the logging order, the
                  // station and the general setup
    SensorDecode, // "Importing Sensor Decode Setup...": a sensor's decoding schemes
};
QString ImportStepText(ImportStep step);
// The same as a kind's import shows it: a .KPX or .ETT import reads its
// satellite part ("Importing tessary information...") and then its station
// and sensors ("Importing station and sensor information...").
QString ImportStepText(ImportStep step, ImportKind kind);

// Told each time the import enters another step, before its first write.
using ImportProgress = std::function<void(ImportStep)>;

// Writes the plan: deletes the existing station's sensors and its decoding
// schemes the file no longer has, registers the
// channels, stores each sensor's decoding schemes and the sensor, the logging
// order, the station, its satellite ID and the general setup. A failing
// sensor is skipped and the rest goes on; every failure is reported.
ApplyReport ApplyImport(IQVSetupCom& server, const ImportPlan& plan,
                        IStoreBroadcast& broadcast = NoStoreBroadcast(),
                        const ImportProgress& progress = {});

// The plan as text lines, for a preview.
QStringList DescribePlan(const ImportPlan& plan);

} // namespace qv

/*
 * Opens a setup file by its extension into an ImportSource that holds a reader, turns that source
 * into an ImportPlan, writes the plan to the setup server, and describes a plan as text.
 * PlanBuilder collects the plan: begin() reads what the server holds, the reader's PlanInto calls
 * the builder to store sensors, schemes, channels and satellite IDs, and finish() joins the
 * schemes to their sensors and adds the deletions and the general setup. The first refusal the
 * builder meets is kept and every later one is ignored. When a source is opened, the same builder
 * runs with no server, so faults in the file show before the operator presses Import. ApplyImport
 * then writes the deletions, channels, sensors, logging order, station, satellite ID and general
 * setup in that order, and it goes on past any step that fails.
 */
#include "import/ImportPlan.h"

#include "import/GoesSchemes.h"
#include "import/PlanBuilder.h"
#include "import/T4850Setup.h"
#include "import/TKepraSetup.h"
#include "import/TTessarySetup.h"
#include "setup/IndexTables.h"
#include "setup/Names.h"
#include "setup/Params.h"
#include "setup/Record.h"
#include "util/CommaList.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/Messages.h"

#include <QFile>
#include <QFileInfo>

#include <functional>

namespace qv {

// ------------------------------------------------------------ file kinds ----

ImportKind ImportKindOfPath(const QString& path) {
    // Only the text after the last dot counts: "site.backup.SET" is a 4700 file, and a name with
    // no extension is Refused.
    const QString ext = QFileInfo(path).suffix();
    if (KeyEquals(ext, "SET"))
        return ImportKind::Setup4700;
    if (KeyEquals(ext, "KPX"))
        return ImportKind::Kepra;
    if (KeyEquals(ext, "TYR"))
        return ImportKind::Tessary;
    if (KeyEquals(ext, "ETT"))
        return ImportKind::Setup4850;
    return ImportKind::Refused;
}

QString ImportFileFilter() {
    return QStringLiteral("Setup files (*.set;*.kpx;*.tyr;*.ett)|*.SET;*.KPX;*.TYR;*.ETT");
}

// There are three outcomes. A blank path or a missing file gives a message and no kind, a refused
// extension gives ok false with an empty message, and any other file gives ok with its kind.
FileChoice CheckImportFile(const QString& path) {
    FileChoice c;
    if (path.trimmed().isEmpty()) {
        c.message = Message(920);
        return c;
    }
    if (!QFileInfo::exists(path)) {
        c.message = path + QStringLiteral(" does not exist");
        return c;
    }
    c.kind = ImportKindOfPath(path);
    c.ok = c.kind != ImportKind::Refused;
    return c;
}

// ---------------------------------------------------------------- source ----

namespace {

// `bytes` null: read the file itself.
ImportSource openSet(ImportSource src, const QByteArray* bytes) {
    // The reader goes into the source before reading, so a source that fails still carries it.
    auto reader = std::make_shared<T4700Setup>();
    src.reader = reader;
    // With no bytes given, the reader opens the path itself.
    const Status read = bytes ? reader->ReadBytes(*bytes) : reader->Read(src.path);
    if (!read) {
        src.message = Message(957);
        src.detail = read.error();
        return src;
    }
    QString report;
    // BuildItems fills `report` with what is wrong. Message 958 is the one the dialog model shows
    // as soon as the file opens.
    if (!reader->BuildItems(report)) {
        src.message = Message(958);
        src.detail = report;
        return src;
    }
    // The comparison is exact and case-sensitive, so any other value, "off" included, makes the
    // file a GOES setup.
    src.goes = reader->GetItem(QStringLiteral("Transmit_Mode")) != QLatin1String("OFF");
    if (src.goes) {
        // Decoding lines are built only for GOES files, so a failure here refuses only a GOES
        // file.
        const Status built = reader->BuildSchemes();
        if (!built) {
            src.message = Message(957);
            src.detail = built.error();
            return src;
        }
    }
    // The proposed station name starts as the unit ID the file holds.
    src.proposedUnitId = reader->GetItem(QStringLiteral("Unit_ID"));
    src.proposedStation = src.proposedUnitId;
    src.ready = true;
    return src;
}

// A text or binary file whose reader checks it on reading: read, then plan
// against no setup server, so every fault of the file shows now.
template <class Reader>
ImportSource openChecked(ImportSource src, const QByteArray& bytes,
                         const std::function<void(ImportSource&, Reader&)>& propose) {
    auto reader = std::make_shared<Reader>();
    src.reader = reader;
    // A reader that refuses the bytes gives its own fault, and that fault's text becomes the
    // detail.
    if (const Status read = reader->ReadBytes(bytes); !read) {
        src.message = Message(957);
        src.fault = reader->fault();
        src.detail = src.fault.text();
        return src;
    }
    // The proposal runs before the check, so the check plans with the names the dialog will show
    // first.
    propose(src, *reader);
    PlanBuilder check(nullptr, src, ImportOptions{});
    // PlanInto runs only after begin succeeds, and finish runs only when both succeed. Otherwise
    // the builder's first refusal is the outcome.
    const PlanOutcome why = check.begin() && reader->PlanInto(check) ? check.finish()
                                                                     : check.refusal();
    if (!why.ok()) {
        src.message = Message(957);
        src.fault = why.fault;
        // The source already carries message 957, so the check's own message moves into the
        // detail. For example, message "X" with detail "Y" gives "X Y", while a 957 or empty
        // message keeps just the detail.
        src.detail = why.message == Message(957) || why.message.isEmpty()
                         ? why.detail
                         : why.message + (why.detail.isEmpty() ? QString() : QLatin1Char(' ') + why.detail);
        return src;
    }
    src.ready = true;
    return src;
}

} // namespace

// A 4700 file goes to its reader by path. Every other kind is read into memory here and passed to
// the overload that takes bytes.
ImportSource OpenImportSource(const QString& path) {
    if (ImportKindOfPath(path) == ImportKind::Setup4700) {
        ImportSource src;
        src.path = path;
        src.kind = ImportKind::Setup4700;
        return openSet(std::move(src), nullptr);
    }
    ImportSource src;
    src.path = path;
    src.kind = ImportKindOfPath(path);
    // The message is set first so that each early return below carries 957 with its own detail.
    src.message = Message(957);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        src.detail = QStringLiteral("Cannot open %1: %2").arg(path, f.errorString());
        return src;
    }
    // Setup files are small; a file of many megabytes is no setup file.
    constexpr qint64 kMaxSize = 16 << 20;
    if (f.size() > kMaxSize) {
        src.detail = QStringLiteral("%1 is %2 bytes long; a logger setup file is far smaller.")
                         .arg(path)
                         .arg(f.size());
        return src;
    }
    // The size was checked above, and reading at most one byte more bounds the buffer even if the
    // file grew in between.
    const QByteArray bytes = f.read(kMaxSize + 1);
    if (f.error() != QFileDevice::NoError) {
        src.detail = QStringLiteral("Cannot read %1: %2").arg(path, f.errorString());
        return src;
    }
    // The bytes overload works out the kind again from the same path.
    return OpenImportSource(path, bytes);
}

ImportSource OpenImportSource(const QString& path, const QByteArray& bytes) {
    ImportSource src;
    src.path = path;
    src.kind = ImportKindOfPath(path);
    // For example, "/data/site7.kpx" gives "SITE7", and "a.b.ett" gives "A.B", since only the last
    // extension is dropped.
    const QString baseName = AsciiUpper(QFileInfo(path).completeBaseName());
    switch (src.kind) {
    case ImportKind::Setup4700:
        return openSet(std::move(src), &bytes);
    case ImportKind::Kepra:
        return openChecked<TKepraSetup>(std::move(src), bytes,
                                        [&baseName](ImportSource& s, TKepraSetup&) {
                                            s.proposedUnitId = s.proposedStation = baseName;
                                        });
    case ImportKind::Setup4850:
    case ImportKind::Setup2950:
        return openChecked<T4850Setup>(std::move(src), bytes,
                                       [&baseName](ImportSource& s, T4850Setup&) {
                                           s.proposedUnitId = s.proposedStation = baseName;
                                       });
    case ImportKind::Tessary:
        // This is set before the check, so the file is planned as a GOES station.
        src.goes = true;
        return openChecked<TTessarySetup>(std::move(src), bytes,
                                          [](ImportSource& s, TTessarySetup& r) {
                                              s.proposedUnitId = s.proposedStation =
                                                  AsciiUpper(r.unitId());
                                          });
    case ImportKind::Refused:
        src.message = Message(957);
        src.detail = QStringLiteral("%1 is not a setup file of a kind this program imports.")
                         .arg(QFileInfo(path).fileName());
        return src;
    }
    // This is reached only for a value outside the enumerators.
    return src;
}

// ------------------------------------------------------------------ plan ----

namespace {

// Names become parts of key paths ("Sensor:" + station + ":" + sensor) and
// items of comma lists ("General,Stations"): refuse what would break them.
QString nameProblem(const QString& what, const QString& name) {
    // A name that passes every check gives an empty string. The checks run in this order, so
    // "North,1" is refused for its comma before anything else.
    if (name.isEmpty())
        return QStringLiteral("%1 is empty.").arg(what);
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u',')
            return QStringLiteral("%1 \"%2\" cannot contain a comma.").arg(what, name);
        if (u == u':')
            return QStringLiteral("%1 \"%2\" cannot contain a colon.").arg(what, name);
        // This covers C0 controls, DEL, the C1 range and the Unicode line and paragraph
        // separators.
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            return QStringLiteral("%1 \"%2\" cannot contain a control character.").arg(what, name);
    }
    if (name.front() == QLatin1Char(' ') || name.back() == QLatin1Char(' '))
        return QStringLiteral("%1 \"%2\" cannot begin or end with a blank.").arg(what, name);
    if (name.front() == QLatin1Char('"') || name.front() == QLatin1Char('\''))
        return QStringLiteral("%1 \"%2\" cannot begin with a quote.").arg(what, name);
    if (name == QLatin1String("*") || KeyEquals(name, "ERROR"))
        return QStringLiteral("%1 cannot be \"%2\".").arg(what, name);
    return QString();
}

// Empty items are dropped, so ",A,,B," gives A and B.
QStringList listItems(const QString& list) {
    QStringList out;
    ListWalk walk(list);
    QStringView item;
    while (walk.next(item))
        if (!item.isEmpty())
            out.append(item.toString());
    return out;
}

// Whether `name` is an item of `list`, read as listItems reads it. One pass
// with nothing copied: the station list of a national setup holds tens of
// thousands of names, most of them not the length of the one asked for.
// Plain items are measured between commas; from the first quoted item on,
// the list walk reads the rest.
bool listHolds(QStringView list, QStringView name) {
    // Any code unit above ',' (44) is neither a separator, a quote nor a line end, so the loop
    // only compares at commas. Lengths are compared before KeyEquals.
    const char16_t* s = reinterpret_cast<const char16_t*>(list.utf16());
    const qsizetype n = list.size();
    auto matches = [&](qsizetype from, qsizetype to) {
        return to - from == name.size() && KeyEquals(list.sliced(from, to - from), name);
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c > u',')
            continue; // letters, digits and most signs
        if (c == u',') {
            if (matches(start, i))
                return true;
            start = i + 1;
        } else if (c == u'\r' || c == u'\n') {
            // Nothing after the first line end is read: in "A,B\r\nC", "B" is found but "C" is
            // not.
            return matches(start, i); // a line end ends the list
        } else if ((c == u'"' || c == u'\'') && i == start) {
            ListWalk walk(list.sliced(start));
            QStringView item;
            while (walk.next(item))
                if (item.size() == name.size() && KeyEquals(item, name))
                    return true;
            return false;
        }
    }
    return matches(start, n);
}

// This is a linear KeyEquals search, used for short lists of names.
bool containsName(const QStringList& names, const QString& name) {
    for (const QString& n : names)
        if (KeyEquals(n, name))
            return true;
    return false;
}


// These build a failed outcome with no plan, for refusals outside a PlanBuilder.
PlanOutcome refuse(int number, const QString& detail) {
    PlanOutcome o;
    o.message = Message(number);
    o.detail = detail;
    return o;
}

PlanOutcome refuse(const QString& message, const QString& detail = QString()) {
    PlanOutcome o;
    o.message = message;
    o.detail = detail;
    return o;
}

// This wraps a record's field list into the QVariant that the Put calls take.
QVariant array(const QVariantList& l) { return QVariant(l); }

// Decoding schemes of an existing station, named after the file's sensors,
// that the import would leave behind: schemes of no sensor (an earlier import
// stored them and then failed to store their sensor) and numbered schemes the
// new file no longer makes. Schemes of the sensors the import deletes go with
// them and are not listed; schemes the new file stores again are replaced,
// not deleted.
QList<SchemeRef> staleSchemes(IQVSetupCom& server, const ImportPlan& plan) {
    // A sensor name can repeat in the plan, so `seen` makes each base be probed only once.
    QStringList bases;
    for (const ImportSensor& is : plan.sensors)
        bases.append(is.sensor.SensorName);
    auto storedAgain = [&plan](const QString& topic, const QString& key) {
        for (const ImportSensor& is : plan.sensors)
            for (const TSensorDecodeSetup& d : is.schemes)
                if (KeyEquals(d.Topic, topic) && KeyEquals(d.Sensor, key))
                    return true;
        return false;
    };
    auto goesWithSensor = [&plan](const QString& key) {
        for (const QString& s : plan.sensorsToDelete)
            if (KeyEquals(key, s) || IsLaterSchemeKey(s, key))
                return true;
        return false;
    };
    // Battery lines leave gaps in a sensor's numbers: look a few numbers past
    // a missing one before giving up.
    constexpr int kMisses = 4;
    QList<SchemeRef> out;
    QStringList seen;
    for (const QString& base : std::as_const(bases)) {
        if (containsName(seen, base))
            continue;
        seen.append(base);
        // Both topics are probed, since a scheme's kind is not known from its key.
        for (const QString topic : {QStringLiteral("GoesTimed"), QStringLiteral("GoesRandom")}) {
            int misses = 0;
            // For key n, 0 is the base itself and n ≥ 1 is "base-n". Take base "TEMP" with TEMP
            // and TEMP-1 stored: TEMP-2 to TEMP-5 miss, so the probe stops after TEMP-5. A gap of
            // up to three numbers is bridged, and a read error counts as a miss.
            for (int n = 0; misses < kMisses && n < 10000; ++n) {
                const QString key = n == 0 ? base : base + QLatin1Char('-') + QString::number(n);
                const Result<QVariant> got =
                    server.GetSensorDecodeSetup(topic, plan.stationName, key);
                if (!got.ok() || got->isNull()) {
                    ++misses;
                    continue;
                }
                misses = 0;
                // A scheme is listed only if no plan sensor stores it again and it does not belong
                // to a sensor the import deletes.
                if (!storedAgain(topic, key) && !goesWithSensor(key))
                    out.append({topic, key});
            }
        }
    }
    return out;
}

} // namespace

// --------------------------------------------------------------- builder ----

PlanBuilder::PlanBuilder(IQVSetupCom* server, const ImportSource& source,
                         const ImportOptions& options)
    : m_server(server), m_source(source), m_options(options) {}

// The folded name is the key of every name index, so names that differ only in ASCII case are one
// entry.
QString PlanBuilder::fold(const QString& s) const { return AsciiUpper(s); }

bool PlanBuilder::refuse(int number, const QString& detail) {
    return refuse(Message(number), detail);
}

// Only the first refusal is kept. It returns false so that callers can write `return refuse(...)`.
bool PlanBuilder::refuse(const QString& message, const QString& detail) {
    if (!m_refusal)
        m_refusal = ::qv::refuse(message, detail);
    return false;
}

// A file fault refuses with 957, keeps the fault's position, and uses its text as the detail.
bool PlanBuilder::refuseAt(const FileFault& fault) {
    if (!m_refusal) {
        m_refusal = ::qv::refuse(Message(957), fault.text());
        m_refusal->fault = fault;
    }
    return false;
}

// A note that is already in the list is not added again.
void PlanBuilder::note(const QString& text) {
    if (!m_plan.notes.contains(text))
        m_plan.notes.append(text);
}

// For example, a Kepra file with "6630" chosen gives "6630", and any other choice, empty included,
// gives "Kepra". 4700 and Tessary files have no site type text.
static QString siteTypeOf(ImportKind kind, const QString& chosen) {
    switch (kind) {
    case ImportKind::Kepra:
        return KeyEquals(chosen, "6630") ? QStringLiteral("6630") : QStringLiteral("Kepra");
    case ImportKind::Setup4850:
    case ImportKind::Setup2950:
        return KeyEquals(chosen, "2950") ? QStringLiteral("2950") : QStringLiteral("4850");
    default:
        return QString();
    }
}

bool PlanBuilder::begin() {
    ImportPlan& plan = m_plan;
    plan.path = m_source.path;
    plan.kind = m_source.kind;
    plan.goes = m_source.goes;
    // The dialog's unit ID is trimmed, but the proposed one is not. Either is upper-cased.
    plan.unitId = AsciiUpper(m_options.unitId.isEmpty() ? m_source.proposedUnitId
                                                         : m_options.unitId.trimmed());
    plan.stationName =
        m_options.stationName.isEmpty() ? m_source.proposedStation : m_options.stationName;
    m_siteTypeText = siteTypeOf(m_source.kind, m_options.siteType);

    // A file-only check has no server. An invalid proposed name is replaced so that only the
    // file's own faults can refuse, and the method returns before any server read.
    if (checking()) {
        // A check of the file alone: a name that stands for the dialog's.
        if (CheckStationName(plan.stationName).ok() == false)
            plan.stationName = QStringLiteral("STATION");
        m_station = DefaultStation(plan.stationName);
        m_station.SensorList.clear();
        return true;
    }

    // The dialog's fields.
    if (plan.stationName.isEmpty())
        return refuse(942, QStringLiteral("The station name is required."));
    if (const Status named = CheckStationName(plan.stationName); !named)
        return refuse(942, named.error());
    // An empty unit ID passes here. For a polled station, finish() later turns it into a note
    // instead of a refusal.
    if (const QString p = nameProblem(QStringLiteral("Unit ID"), plan.unitId);
        !p.isEmpty() && !plan.unitId.isEmpty())
        return refuse(957, p);

    // What the setup holds now.
    {
        // Without a readable general setup nothing is planned, because finish() must write it back
        // with the station added.
        const Result<QVariant> g = m_server->GetGeneralSetup();
        if (!g.ok() || !FromArray(*g, m_general))
            return refuse(7, g.ok() ? QStringLiteral("The setup server has no general setup.")
                                    : g.error());
    }
    // A station counts as existing if the general station list names it or if the server has its
    // record (below).
    m_listed = !plan.stationName.isEmpty() && listHolds(m_general.Stations, plan.stationName);
    {
        const Result<QVariant> s = m_server->GetStationSetup(plan.stationName);
        if (!s.ok())
            return refuse(QStringLiteral("Cannot read station %1 from the setup server: %2")
                              .arg(plan.stationName, s.error()));
        // A null record means there is no station. A record that exists but cannot be parsed
        // refuses the import instead of being replaced blindly.
        m_haveRecord = !s->isNull();
        if (m_haveRecord && !FromArray(*s, m_station))
            return refuse(QStringLiteral("The setup server's record of station %1 cannot be read; "
                                         "nothing was imported.")
                              .arg(plan.stationName));
    }
    plan.existingStation = m_listed || m_haveRecord;
    plan.actionText = plan.existingStation ? QStringLiteral("modify an existing")
                                           : QStringLiteral("create a new");
    switch (plan.kind) {
    case ImportKind::Setup4700:
        plan.confirmation = FormatText("Are you sure you would like to %p station called %p "
                                       "based on the 4700/4710 setup?",
                                       {plan.actionText, plan.stationName});
        break;
    case ImportKind::Tessary:
        plan.confirmation = FormatText("Are you sure you would like to %p station called %p "
                                       "based on the Tessary setup?",
                                       {plan.actionText, plan.stationName});
        break;
    default:
        plan.confirmation = FormatText("Are you sure you would like to %p station called %p "
                                       "based on the %p setup?",
                                       {plan.actionText, plan.stationName, m_siteTypeText});
        break;
    }
    // The record's sensor list is kept before the reset below, so old sensors it names are deleted
    // too.
    m_recordedSensors = m_station.SensorList;
    if (!m_haveRecord) {
        m_station = DefaultStation(plan.stationName);
    } else {
        // The station keeps what the file does not describe (template link,
        // location, descriptive data, MODBUS and link settings).
        plan.notes.append(QStringLiteral("Station %1 exists: the fields the setup file describes "
                                         "are replaced, its other settings are kept.")
                              .arg(plan.stationName));
    }
    // The sensor list is rebuilt in finish() from what the file stores.
    m_station.StationId = plan.stationName;
    m_station.SensorList.clear();

    // The existing station's sensors all go, also those the file lacks: the
    // file's records are read as if they were gone.
    if (plan.existingStation) {
        // The old sensors are the union of the station's "Sensors" value and the record's list,
        // without duplicates. m_oldIndex lets later lookups skip reading sensors that are about to
        // be deleted.
        const Result<QString> listed = m_server->GetValue(QStringLiteral("Station:") +
                                                          plan.stationName +
                                                          QStringLiteral(",Sensors"));
        if (listed.ok() && !listed->isEmpty() && !KeyEquals(*listed, "ERROR"))
            m_oldSensors = listItems(*listed);
        for (const QString& n : listItems(m_recordedSensors))
            if (!containsName(m_oldSensors, n))
                m_oldSensors.append(n);
        for (qsizetype i = 0; i < m_oldSensors.size(); ++i)
            m_oldIndex.insert(fold(m_oldSensors[i]), i);
    }
    return true;
}

// Item 2 of the old radio path, as ListItem counts it, survives. The list becomes the unit ID, and
// that item is added after it with FormatText.
void PlanBuilder::setRadioAddress(const QString& unitId) {
    const QString secondary = ListItem(m_station.RadioPathList, 2);
    m_station.RadioPathList = unitId;
    if (!secondary.isEmpty())
        FormatText(m_station.RadioPathList, "%P", {secondary});
}

// An empty choice or a file-only check leaves the ports alone, and a GOES station only gets a
// note. A port the server does not hold refuses with 942.
bool PlanBuilder::applyPort(const std::function<void(TStationSetup&)>& direct) {
    const QString& chosen = m_options.comPort;
    if (chosen.isEmpty() || checking())
        return true;
    if (m_plan.goes) {
        note(QStringLiteral("A GOES station is not polled: port %1 is not assigned.").arg(chosen));
        return true;
    }
    TComSetup port;
    const Result<QVariant> p = m_server->GetComSetup(chosen);
    if (!p.ok() || p->isNull() || !FromArray(*p, port))
        return refuse(942, QStringLiteral("Port %1 does not exist.").arg(chosen));
    // A port of type 0 leaves the COM port list unchanged. Any other type puts the port's name, or
    // the chosen name if it has none, first and keeps the old item 2 unless it is the same port.
    if (port.PortType != 0) {
        const QString secondary = ListItem(m_station.ComPortList, 2);
        m_station.ComPortList = port.PortName.isEmpty() ? chosen : port.PortName;
        if (!secondary.isEmpty() && !KeyEquals(secondary, m_station.ComPortList))
            FormatText(m_station.ComPortList, "%P", {secondary});
    }
    // PortType indexes the type table only after the bounds check. Only a "Direct" port runs the
    // caller's `direct` change on the station.
    const bool isDirect = port.PortType < kPortTypeTable.names.size() &&
                          KeyEquals(QString::fromLatin1(kPortTypeTable.names[port.PortType]),
                                    "Direct");
    if (isDirect && direct)
        direct(m_station);
    return true;
}

bool PlanBuilder::applyDialogFields() {
    m_station.UnitId = m_plan.unitId;
    setRadioAddress(m_plan.unitId);
    if (!applyPort())
        return false;
    m_station.SetupFileName = m_source.path;
    // SiteType is the position of the site type text in the lookup list, stored as a byte.
    m_station.SiteType =
        quint8(ListIndex(m_siteTypeText, QString::fromLatin1(lookup::kSiteTypes)));
    return true;
}

bool PlanBuilder::isOldSensor(const QString& name) const {
    return m_oldIndex.contains(fold(name));
}

bool PlanBuilder::goesWithOldSensor(const QString& key) const {
    if (m_oldSensors.isEmpty())
        return false;
    if (isOldSensor(key))
        return true;
    // "NAME-12" goes with the sensor NAME.
    const qsizetype dash = key.lastIndexOf(QLatin1Char('-'));
    // "FLOW-12" belongs to an old sensor FLOW when IsLaterSchemeKey accepts the pair. A dash at
    // position 0 is never split off.
    return dash > 0 && IsLaterSchemeKey(key.left(dash), key) && isOldSensor(key.left(dash));
}

// The order is: a sensor already stored, a default in a check or for an old sensor that will be
// deleted, and otherwise the server's record. The first read error is kept, and finish() refuses
// because of it.
TSensorSetup PlanBuilder::sensorOrDefault(const QString& name) {
    if (const auto it = m_sensorIndex.constFind(fold(name)); it != m_sensorIndex.cend())
        return m_sensors[*it].sensor;
    TSensorSetup s = DefaultSensor(m_plan.stationName, name);
    if (checking() || isOldSensor(name))
        return s;
    const Result<QVariant> got = m_server->GetSensorSetup(m_plan.stationName, name);
    if (!got.ok()) {
        if (m_readError.isEmpty())
            m_readError = got.error();
        return s;
    }
    TSensorSetup read;
    if (!got->isNull() && FromArray(*got, read)) {
        // The read record takes the plan's station and this spelling of the name, whatever the
        // server stored.
        read.StationId = m_plan.stationName;
        read.SensorName = name;
        return read;
    }
    return s;
}

// The pointer refers into m_schemes and holds only until the next storeScheme appends.
TSensorDecodeSetup* PlanBuilder::builtScheme(const QString& topic, const QString& key) {
    const auto it = m_schemeIndex.constFind(fold(topic) + QLatin1Char(':') + fold(key));
    return it == m_schemeIndex.cend() ? nullptr : &m_schemes[*it];
}

// This follows the same order as sensorOrDefault, keyed by topic and scheme key. Schemes of old
// sensors are not read.
TSensorDecodeSetup PlanBuilder::schemeOrDefault(const QString& topic, const QString& key) {
    if (const TSensorDecodeSetup* built = builtScheme(topic, key))
        return *built;
    TSensorDecodeSetup d = DefaultSensorDecode(topic, m_plan.stationName, key);
    if (checking() || goesWithOldSensor(key))
        return d;
    const Result<QVariant> got = m_server->GetSensorDecodeSetup(topic, m_plan.stationName, key);
    if (!got.ok()) {
        if (m_readError.isEmpty())
            m_readError = got.error();
        return d;
    }
    TSensorDecodeSetup read;
    if (!got->isNull() && FromArray(*got, read)) {
        read.Topic = topic;
        read.Station = m_plan.stationName;
        read.Sensor = key;
        return read;
    }
    return d;
}

bool PlanBuilder::sensorStored(const QString& name) const {
    return m_sensorIndex.contains(AsciiUpper(name));
}

QStringList PlanBuilder::sensorNames() const {
    QStringList out;
    out.reserve(m_sensors.size());
    for (const ImportSensor& s : m_sensors)
        out.append(s.sensor.SensorName);
    return out;
}

// A name that is stored again replaces only the record and keeps its list name, logged flag and
// position. A new name is checked for validity and for key collisions first.
bool PlanBuilder::storeSensor(TSensorSetup sensor, const FileFault& where, const QString& slot) {
    const QString key = fold(sensor.SensorName);
    if (const auto it = m_sensorIndex.constFind(key); it != m_sensorIndex.cend()) {
        m_sensors[*it].sensor = std::move(sensor);
        return true;
    }
    FileFault fault = where;
    if (const Status named = CheckSensorName(sensor.SensorName); !named) {
        fault.reason = named.error();
        return refuseAt(fault);
    }
    // Scheme keys: "NAME-12" belongs to NAME, so NAME and NAME-12 cannot both
    // be sensors. Looked up by hash: a file may hold thousands of sensors.
    QString other;
    const qsizetype dash = sensor.SensorName.lastIndexOf(QLatin1Char('-'));
    if (dash > 0 && IsLaterSchemeKey(sensor.SensorName.left(dash), sensor.SensorName)) {
        if (const auto it = m_sensorIndex.constFind(fold(sensor.SensorName.left(dash)));
            it != m_sensorIndex.cend())
            other = m_sensors[*it].sensor.SensorName;
    }
    if (other.isEmpty())
        other = m_laterKeys.value(key);
    if (!other.isEmpty()) {
        if (const Status keys = CheckSensorKeyCollision(sensor.SensorName, {other}); !keys) {
            fault.reason = keys.error();
            return refuseAt(fault);
        }
    }
    // m_laterKeys maps a folded base to the later key that claimed it, so a BASE arriving
    // afterwards can find it.
    if (dash > 0 && IsLaterSchemeKey(sensor.SensorName.left(dash), sensor.SensorName))
        m_laterKeys.insert(fold(sensor.SensorName.left(dash)), sensor.SensorName);
    ImportSensor is;
    is.listName = slot;
    is.sensor = std::move(sensor);
    m_sensorIndex.insert(key, m_sensors.size());
    m_sensors.append(std::move(is));
    return true;
}

// A name that is not stored is ignored.
void PlanBuilder::markLogged(const QString& name) {
    if (const auto it = m_sensorIndex.constFind(fold(name)); it != m_sensorIndex.cend())
        m_sensors[*it].logged = true;
}

// Unlike storeSensor, this checks nothing and merges nothing: the entry is appended and the index
// points at it.
void PlanBuilder::addSensor(const ImportSensor& sensor) {
    m_sensorIndex.insert(fold(sensor.sensor.SensorName), m_sensors.size());
    m_sensors.append(sensor);
}

// Schemes are keyed by folded topic and sensor key, so a repeated key replaces the earlier scheme
// in place.
void PlanBuilder::storeScheme(const TSensorDecodeSetup& scheme) {
    const QString key = fold(scheme.Topic) + QLatin1Char(':') + fold(scheme.Sensor);
    if (const auto it = m_schemeIndex.constFind(key); it != m_schemeIndex.cend()) {
        m_schemes[*it] = scheme;
        return;
    }
    m_schemeIndex.insert(key, m_schemes.size());
    m_schemes.append(scheme);
}

bool PlanBuilder::addChannel(const QString& channel, const QString& kind, const QString& what,
                             const FileFault& where) {
    const QString ch = channel.trimmed();
    bool number = false;
    const qlonglong n = ch.toLongLong(&number);
    // An empty channel or a numeric zero such as "000" is a note and not an error.
    if (ch.isEmpty() || (number && n == 0)) {
        note(QStringLiteral("The %1 channel is 0: no channel is registered for it.").arg(what));
        return true;
    }
    if (const QString p = nameProblem(QStringLiteral("Channel"), ch); !p.isEmpty()) {
        FileFault fault = where;
        fault.reason = p;
        return refuseAt(fault);
    }
    // Duplicates are dropped by exact text, so "07" and "7" are both registered.
    for (const ChannelRegistration& c : std::as_const(m_plan.channels))
        if (c.channel == ch && c.kind == kind)
            return true;
    m_plan.channels.append({ch, kind});
    return true;
}

bool PlanBuilder::useSatelliteId(const QString& id, bool registered, const FileFault& where) {
    const QString sat = id.trimmed();
    // An empty ID or one made only of zeros, such as "00000000", means there is no satellite ID.
    const bool none = sat.isEmpty() || sat == QString(sat.size(), QLatin1Char('0'));
    if (none) {
        if (registered)
            note(QStringLiteral("The setup file has no satellite ID: none is registered for the "
                                "station."));
        // An existing station keeps its satellite ID when the file has none, while a new station
        // gets none.
        if (!m_haveRecord)
            m_station.SatelliteId.clear();
        m_plan.satelliteId.clear();
        return true;
    }
    if (sat.size() != 8) {
        refuse(939, QStringLiteral("The setup file's satellite ID is \"%1\".").arg(sat));
        // When the file fault has a position, the refusal's detail becomes that position's text.
        if (where.line > 0 || where.offset >= 0) {
            m_refusal->fault = where;
            m_refusal->fault.reason =
                QStringLiteral("satellite ID \"%1\" is not 8 characters").arg(sat);
            m_refusal->detail = m_refusal->fault.text();
        }
        return false;
    }
    if (const QString p = nameProblem(QStringLiteral("Satellite ID"), sat); !p.isEmpty()) {
        FileFault fault = where;
        fault.reason = p;
        return refuseAt(fault);
    }
    m_station.SatelliteId = sat;
    // An ID that is not to be registered still goes into the station record.
    if (!registered) {
        m_plan.satelliteId.clear();
        return true;
    }
    if (!checking()) {
        // The ID's own entry names its owner ("ERROR" when it has none): one
        // read, however many IDs the setup holds.
        const Result<QString> owner = m_server->GetValue(QStringLiteral("SatID,") + sat);
        // "ERROR" or an empty owner means the ID is free. An ID owned by a different station
        // refuses with 940, naming the ID and its owner.
        if (owner.ok() && *owner != QLatin1String("ERROR") && !owner->isEmpty() &&
            !KeyEquals(*owner, m_plan.stationName))
            return refuse(Message(940, {sat, *owner}));
    }
    m_plan.satelliteId = sat;
    return true;
}

PlanOutcome PlanBuilder::finish() {
    if (m_refusal)
        return *m_refusal;
    ImportPlan& plan = m_plan;
    // A failed read of an existing sensor or scheme refuses the whole plan, so records the server
    // holds are not overwritten with defaults.
    if (!m_readError.isEmpty())
        return ::qv::refuse(QStringLiteral("Cannot read the setup of station %1 from the setup "
                                           "server: %2")
                                .arg(plan.stationName, m_readError));

    // A conventional (polled) station: its unit ID must be its own.
    if (!plan.goes && !checking()) {
        if (plan.unitId.isEmpty()) {
            plan.notes.append(QStringLiteral("Unit ID is blank in a SSP conventional system."));
        } else {
            // For example, if "Units,U7" names station OTHER and the plan's station is NORTH, the
            // import refuses with 938.
            const Result<QString> owner =
                m_server->GetValue(QStringLiteral("Units,") + plan.unitId);
            if (owner.ok() && *owner != QLatin1String("ERROR") && !owner->isEmpty() &&
                !KeyEquals(*owner, plan.stationName))
                return ::qv::refuse(Message(938, {plan.unitId, *owner}));
        }
    }

    // Each stored scheme goes with its sensor: the one named by its key, or
    // by its key without a "-" number.
    for (const TSensorDecodeSetup& d : std::as_const(m_schemes)) {
        // A key with no sensor of its own goes to the sensor named by the part before its last
        // dash: "LEVEL-3" goes to LEVEL when IsLaterSchemeKey accepts the pair.
        auto it = m_sensorIndex.constFind(fold(d.Sensor));
        if (it == m_sensorIndex.cend()) {
            const qsizetype dash = d.Sensor.lastIndexOf(QLatin1Char('-'));
            if (dash > 0 && IsLaterSchemeKey(d.Sensor.left(dash), d.Sensor))
                it = m_sensorIndex.constFind(fold(d.Sensor.left(dash)));
        }
        // A scheme that matches no sensor refuses the plan instead of being stored as an orphan.
        if (it == m_sensorIndex.cend())
            return ::qv::refuse(957, QStringLiteral("The decoding scheme %1 belongs to no sensor of "
                                                    "the setup file.")
                                         .arg(d.Sensor));
        m_sensors[*it].schemes.append(d);
    }
    plan.sensors = m_sensors;

    // The station's sensor list follows the order in which the sensors were first stored.
    m_station.SensorList.clear();
    for (const ImportSensor& s : std::as_const(m_sensors))
        FormatText(m_station.SensorList, "%P", {s.sensor.SensorName});
    plan.station = m_station;

    // A file-only check ends here, with no deletions and no general setup, because it has no
    // server to ask.
    if (checking()) {
        PlanOutcome out;
        out.plan = std::move(plan);
        return out;
    }

    if (plan.existingStation) {
        // Every old sensor is deleted, including those the file stores again, since ApplyImport
        // deletes before it stores.
        plan.sensorsToDelete = m_oldSensors;
        plan.schemesToDelete = staleSchemes(*m_server, plan);
    }

    // The general setup, stored last: GOES decoding on, and a new station
    // joins the station list before it is stored.
    if (plan.goes)
        m_general.UseSatellite = true;
    // Only a station the general list lacks is added, and joinsStationList records that the list
    // grew.
    if (!m_listed) {
        FormatText(m_general.Stations, "%P", {plan.stationName});
        plan.joinsStationList = true;
    }
    plan.general = m_general;

    PlanOutcome out;
    out.plan = std::move(plan);
    return out;
}

// ------------------------------------------------------------------ plan ----

PlanOutcome PlanImport(IQVSetupCom& server, const ImportSource& source,
                       const ImportOptions& options) {
    // A source that never became ready refuses with its own detail and file position.
    if (!source.ready || !source.reader) {
        PlanOutcome o = refuse(Message(957), source.detail);
        o.fault = source.fault;
        return o;
    }
    PlanBuilder builder(&server, source, options);
    if (!builder.begin() || !source.reader->PlanInto(builder))
        return builder.refusal();
    return builder.finish();
}

// ----------------------------------------------------------------- apply ----

QString ImportStepText(ImportStep step, ImportKind kind) {
    // These three kinds use their own pair of texts: one for the Station step and the other for
    // every later step.
    if (kind == ImportKind::Kepra || kind == ImportKind::Setup4850 ||
        kind == ImportKind::Setup2950)
        return step == ImportStep::Station
                   ? QStringLiteral("Importing tessary information...")
                   : QStringLiteral("Importing station and sensor information...");
    return ImportStepText(step);
}

QString ImportStepText(ImportStep step) {
    switch (step) {
    case ImportStep::Station:
        return QStringLiteral("Importing Station Setup...");
    case ImportStep::Sensors:
        return QStringLiteral("Importing Sensor Setup...");
    case ImportStep::SensorDecode:
        return QStringLiteral("Importing Sensor Decode Setup...");
    }
    return QString();
}

ApplyReport ApplyImport(IQVSetupCom& server, const ImportPlan& plan, IStoreBroadcast& broadcast,
                        const ImportProgress& progress) {
    ApplyReport r;
    const QString& st = plan.stationName;
    // Each step is told once, when the import enters it.
    std::optional<ImportStep> current;
    // Progress is reported only when the step changes, so a run of schemes gives one SensorDecode
    // call.
    auto enter = [&progress, &current](ImportStep step) {
        if (current == step)
            return;
        current = step;
        if (progress)
            progress(step);
    };
    enter(ImportStep::Station);
    auto fail = [&r](const QString& message, const QString& why) {
        r.ok = false;
        r.failures.append(why.isEmpty() ? message : message + QStringLiteral(" (") + why +
                                                        QLatin1Char(')'));
    };

    // 1. The existing station's sensors.
    for (const QString& s : plan.sensorsToDelete) {
        // The broadcast to the further data stores goes first. The server delete runs only if the
        // broadcast succeeded, and either error is reported under the same message.
        const Status b = broadcast.BroadcastDeleteSensor(st, s);
        const Status d = b.ok() ? server.DeleteSensor(st, s) : b;
        if (d.ok())
            r.written.append(QStringLiteral("deleted sensor %1.%2").arg(st, s));
        else
            fail(Message(919) + QStringLiteral("sensor ") + st + QLatin1Char('.') + s, d.error());
    }

    // 1b. Its decoding schemes that the file no longer has.
    for (const SchemeRef& d : plan.schemesToDelete) {
        // The key is deleted with "*" as the value name.
        const Status del = server.DeleteKey(section::SensorDecode(d.topic, st, d.key),
                                            QStringLiteral("*"));
        if (del.ok())
            r.written.append(QStringLiteral("deleted decoding scheme %1:%2:%3").arg(d.topic, st, d.key));
        else
            fail(Message(919) + QStringLiteral("decoding scheme ") + d.topic + QLatin1Char(':') +
                     st + QLatin1Char(':') + d.key,
                 del.error());
    }

    // 2. Channel registrations.
    for (const ChannelRegistration& c : plan.channels) {
        // A failed registration is reported and the import goes on.
        if (WriteChannelKind(server, c.channel, c.kind))
            r.written.append(QStringLiteral("registered channel %1 as %2").arg(c.channel, c.kind));
        else
            fail(Message(503), QStringLiteral("channel %1").arg(c.channel));
    }

    // 3. Each sensor: its decoding schemes, then the sensor. A sensor that
    // fails is skipped.
    int schemes = 0;
    enter(ImportStep::Sensors);
    for (const ImportSensor& is : plan.sensors) {
        const TSensorSetup& s = is.sensor;
        bool good = true;
        // A sensor's schemes are stored before it. The first scheme that fails stops the rest of
        // that sensor's schemes, and the sensor is not stored.
        for (const TSensorDecodeSetup& d : is.schemes) {
            enter(ImportStep::SensorDecode);
            Status b = broadcast.BroadcastSensorDecode(d, s.SensorName);
            Status put = b.ok() ? server.PutSensorDecodeSetup(d.Topic, d.Station, d.Sensor,
                                                               array(ToArray(d)))
                                : b;
            if (!put.ok()) {
                fail(Message(932, {d.Topic, d.Station, s.SensorName, d.Sensor}), put.error());
                good = false;
                break;
            }
            // The count includes schemes stored for a sensor whose own store later fails.
            ++schemes;
            r.written.append(
                QStringLiteral("stored decoding scheme %1:%2:%3").arg(d.Topic, d.Station, d.Sensor));
        }
        if (!good)
            continue;
        // The step goes back to Sensors after the schemes, so with schemes present the progress
        // alternates between Sensors and SensorDecode for each sensor.
        enter(ImportStep::Sensors);
        Status b = broadcast.BroadcastSensor(s);
        Status put = b.ok() ? server.PutSensorSetup(st, s.SensorName, array(ToArray(s))) : b;
        if (!put.ok()) {
            fail(Message(930, {st, s.SensorName}), put.error());
            continue;
        }
        r.storedSensors.append(s.SensorName);
        r.written.append(QStringLiteral("stored sensor %1.%2").arg(st, s.SensorName));
    }

    // 4. The logging order (the rest belongs to the sensor step too).
    enter(ImportStep::Sensors);
    if (!plan.loggedSensors.isEmpty()) {
        const Status b = broadcast.BroadcastLoggingOrder(st, QStringLiteral("0"), plan.loggedSensors);
        const Status w =
            b.ok() ? server.SetValue(QStringLiteral("LOGINFO:") + st + QStringLiteral(",0"),
                                     plan.loggedSensors)
                   : b;
        if (w.ok())
            r.written.append(QStringLiteral("wrote logging order LOGINFO:%1,0 = %2")
                                 .arg(st, plan.loggedSensors));
        else
            fail(QStringLiteral("Unable to write the logging order of station %1").arg(st),
                 w.error());
    }

    // 5. The station.
    {
        // The station is stored after its sensors and the logging order.
        Status b = broadcast.BroadcastStation(plan.station);
        Status put = b.ok() ? server.PutStationSetup(st, array(ToArray(plan.station))) : b;
        if (put.ok())
            r.written.append(QStringLiteral("stored station %1").arg(st));
        else
            fail(Message(928), put.error());
    }

    // 6. The satellite ID.
    if (!plan.satelliteId.isEmpty()) {
        // This is written with no broadcast, and only when the plan registers an ID.
        const Status w = server.SetValue(QStringLiteral("SATID,") + plan.satelliteId, st);
        if (w.ok())
            r.written.append(QStringLiteral("registered satellite ID %1").arg(plan.satelliteId));
        else
            fail(QStringLiteral("Unable to register satellite ID %1").arg(plan.satelliteId),
                 w.error());
    }

    // 7. The general setup.
    {
        // The general setup goes last, so a new station joins the station list only after
        // everything else has been tried.
        const Status put = server.PutGeneralSetup(array(ToArray(plan.general)));
        if (put.ok())
            r.written.append(QStringLiteral("stored general setup"));
        else
            fail(QStringLiteral("Unable to update General Setup parameters"), put.error());
    }

    r.finalMessage = QStringLiteral("Import finished.");
    // For example: "Import finished. Station NORTH created with 3 of 4 sensors and 5 decoding
    // schemes. 1 step(s) failed."
    r.finalMessage += QStringLiteral(" Station %1 %2 with %3 of %4 sensors and %5 decoding schemes.")
                          .arg(st,
                               plan.existingStation ? QStringLiteral("updated")
                                                    : QStringLiteral("created"))
                          .arg(r.storedSensors.size())
                          .arg(plan.sensors.size())
                          .arg(schemes);
    if (!r.ok)
        r.finalMessage += QStringLiteral(" %1 step(s) failed.").arg(r.failures.size());
    return r;
}

// There is one header line and then one indented line for each action, with schemes indented one
// level more under their sensor and notes last.
QStringList DescribePlan(const ImportPlan& plan) {
    QStringList out;
    out << QStringLiteral("%1 station %2 from %3")
               .arg(plan.existingStation ? QStringLiteral("Modify") : QStringLiteral("Create"),
                    plan.stationName, plan.path);
    out << QStringLiteral("  unit ID %1, site type %2%3")
               .arg(plan.unitId.isEmpty() ? QStringLiteral("(none)") : plan.unitId)
               .arg(plan.station.SiteType)
               .arg(plan.goes ? QStringLiteral(", GOES") : QString());
    for (const QString& s : plan.sensorsToDelete)
        out << QStringLiteral("  delete sensor %1").arg(s);
    for (const SchemeRef& d : plan.schemesToDelete)
        out << QStringLiteral("  delete decoding scheme %1:%2").arg(d.topic, d.key);
    for (const ChannelRegistration& c : plan.channels)
        out << QStringLiteral("  register channel %1 as %2").arg(c.channel, c.kind);
    for (const ImportSensor& is : plan.sensors) {
        out << QStringLiteral("  sensor %1 (%2)%3%4")
                   .arg(is.sensor.SensorName, is.listName,
                        is.sensor.Equation.isEmpty() ? QString()
                                                     : QStringLiteral(" equation ") + is.sensor.Equation,
                        is.logged ? QStringLiteral(", logged") : QString());
        for (const TSensorDecodeSetup& d : is.schemes)
            out << QStringLiteral("    scheme %1:%2 pos %3 next %4 amount %5%6")
                       .arg(d.Topic, d.Sensor)
                       .arg(d.BytePos)
                       .arg(d.Next)
                       .arg(d.Amount)
                       .arg(d.More.isEmpty() ? QString() : QStringLiteral(" -> ") + d.More);
    }
    for (const QString& s : plan.skippedSensors)
        out << QStringLiteral("  skip disabled sensor slot %1").arg(s);
    if (!plan.loggedSensors.isEmpty())
        out << QStringLiteral("  logging order: %1").arg(plan.loggedSensors);
    if (!plan.satelliteId.isEmpty())
        out << QStringLiteral("  register satellite ID %1").arg(plan.satelliteId);
    if (plan.general.UseSatellite)
        out << QStringLiteral("  general setup: GOES data decoded");
    for (const QString& n : plan.notes)
        out << QStringLiteral("  note: %1").arg(n);
    return out;
}

} // namespace qv

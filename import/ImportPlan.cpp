#include "import/ImportPlan.h"

#include "import/GoesSchemes.h"
#include "setup/IndexTables.h"
#include "setup/Names.h"
#include "setup/Params.h"
#include "setup/Record.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/Messages.h"

#include <QFileInfo>

namespace qv {

// ------------------------------------------------------------ file kinds ----

ImportKind ImportKindOfPath(const QString& path) {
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

static QString kindText(ImportKind kind) {
    switch (kind) {
    case ImportKind::Kepra:
        return QStringLiteral(".KPX (Kepra or 6630)");
    case ImportKind::Tessary:
        return QStringLiteral(".TYR (Tessary)");
    case ImportKind::Setup4850:
    case ImportKind::Setup2950:
        return QStringLiteral(".ETT (4850 or 2950)");
    default:
        return QString();
    }
}

ImportSource OpenImportSource(const QString& path) {
    ImportSource src;
    src.path = path;
    src.kind = ImportKindOfPath(path);
    if (src.kind == ImportKind::Refused) {
        src.message = Message(957);
        src.detail = QStringLiteral("%1 is not a setup file of a kind this program imports.")
                         .arg(QFileInfo(path).fileName());
        return src;
    }
    if (src.kind != ImportKind::Setup4700) {
        src.message = Message(957);
        src.detail = QStringLiteral("Import of %1 setup files is not available in this version; "
                                    "only .SET (4700/4710) files can be imported.")
                         .arg(kindText(src.kind));
        return src;
    }
    auto reader = std::make_shared<T4700Setup>();
    src.reader = reader;
    const Status read = reader->Read(path);
    if (!read) {
        src.message = Message(957);
        src.detail = read.error();
        return src;
    }
    QString report;
    if (!reader->BuildItems(report)) {
        src.message = Message(958);
        src.detail = report;
        return src;
    }
    src.goes = reader->GetItem(QStringLiteral("Transmit_Mode")) != QLatin1String("OFF");
    if (src.goes) {
        const Status built = reader->BuildSchemes();
        if (!built) {
            src.message = Message(957);
            src.detail = built.error();
            return src;
        }
    }
    src.proposedUnitId = reader->GetItem(QStringLiteral("Unit_ID"));
    src.proposedStation = src.proposedUnitId;
    src.ready = true;
    return src;
}

// ------------------------------------------------------------------ plan ----

namespace {

// Names become parts of key paths ("Sensor:" + station + ":" + sensor) and
// items of comma lists ("General,Stations"): refuse what would break them.
QString nameProblem(const QString& what, const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("%1 is empty.").arg(what);
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u',')
            return QStringLiteral("%1 \"%2\" cannot contain a comma.").arg(what, name);
        if (u == u':')
            return QStringLiteral("%1 \"%2\" cannot contain a colon.").arg(what, name);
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

QStringList listItems(const QString& list) {
    QStringList out;
    if (list.isEmpty())
        return out;
    const int n = int(list.count(QLatin1Char(','))) + 1;
    for (int i = 1; i <= n; ++i) {
        const QString item = ListItem(list, i);
        if (!item.isEmpty())
            out.append(item);
    }
    return out;
}

bool containsName(const QStringList& names, const QString& name) {
    for (const QString& n : names)
        if (KeyEquals(n, name))
            return true;
    return false;
}

QString trimRight(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return s.left(n);
}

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

QVariant array(const QVariantList& l) { return QVariant(l); }

// Decoding schemes of an existing station, named after the file's sensors,
// that the import would leave behind: schemes of no sensor (an earlier import
// stored them and then failed to store their sensor) and numbered schemes the
// new file no longer makes. Schemes of the sensors the import deletes go with
// them and are not listed; schemes the new file stores again are replaced,
// not deleted.
QList<SchemeRef> staleSchemes(IQVSetupCom& server, const ImportPlan& plan) {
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
        for (const QString topic : {QStringLiteral("GoesTimed"), QStringLiteral("GoesRandom")}) {
            int misses = 0;
            for (int n = 0; misses < kMisses && n < 10000; ++n) {
                const QString key = n == 0 ? base : base + QLatin1Char('-') + QString::number(n);
                const Result<QVariant> got =
                    server.GetSensorDecodeSetup(topic, plan.stationName, key);
                if (!got.ok() || got->isNull()) {
                    ++misses;
                    continue;
                }
                misses = 0;
                if (!storedAgain(topic, key) && !goesWithSensor(key))
                    out.append({topic, key});
            }
        }
    }
    return out;
}

} // namespace

PlanOutcome PlanImport(IQVSetupCom& server, const ImportSource& source,
                       const ImportOptions& options) {
    if (!source.ready || !source.reader)
        return refuse(Message(957), source.detail);
    T4700Setup& reader = *source.reader;
    reader.setPrefix(QString());
    auto item = [&reader](const char* name) { return reader.GetItem(QString::fromLatin1(name)); };

    ImportPlan plan;
    plan.path = source.path;
    plan.kind = source.kind;
    plan.goes = source.goes;
    plan.unitId = AsciiUpper(source.proposedUnitId);
    plan.stationName = options.stationName.isEmpty() ? source.proposedStation : options.stationName;

    // The dialog's fields.
    if (plan.stationName.isEmpty())
        return refuse(942, QStringLiteral("The station name is required."));
    if (const Status named = CheckStationName(plan.stationName); !named)
        return refuse(942, named.error());
    if (const QString p = nameProblem(QStringLiteral("Unit ID"), plan.unitId);
        !p.isEmpty() && !plan.unitId.isEmpty())
        return refuse(957, p);

    // What the setup holds now.
    TGeneralSetup general;
    {
        const Result<QVariant> g = server.GetGeneralSetup();
        if (!g.ok() || !FromArray(*g, general))
            return refuse(7, g.ok() ? QStringLiteral("The setup server has no general setup.")
                                    : g.error());
    }
    const QStringList stations = listItems(general.Stations);
    TStationSetup station;
    bool haveRecord = false;
    {
        const Result<QVariant> s = server.GetStationSetup(plan.stationName);
        if (!s.ok())
            return refuse(QStringLiteral("Cannot read station %1 from the setup server: %2")
                              .arg(plan.stationName, s.error()));
        haveRecord = !s->isNull();
        if (haveRecord && !FromArray(*s, station))
            return refuse(QStringLiteral("The setup server's record of station %1 cannot be read; "
                                         "nothing was imported.")
                              .arg(plan.stationName));
    }
    plan.existingStation = containsName(stations, plan.stationName) || haveRecord;
    plan.actionText = plan.existingStation ? QStringLiteral("modify an existing")
                                           : QStringLiteral("create a new");
    plan.confirmation = FormatText(
        "Are you sure you would like to %p station called %p based on the 4700/4710 setup?",
        {plan.actionText, plan.stationName});
    const QString recordedSensors = station.SensorList;
    if (!haveRecord) {
        station = DefaultStation(plan.stationName);
    } else {
        // The station keeps what the file does not describe (template link,
        // location, descriptive data, MODBUS and link settings).
        plan.notes.append(QStringLiteral("Station %1 exists: the fields the setup file describes "
                                         "are replaced, its other settings are kept.")
                              .arg(plan.stationName));
    }
    station.StationId = plan.stationName;

    // Station fields from the file.
    const qint32 now = NowSeconds();
    station.Enabled = true;
    station.SetupFileName = source.path;
    station.UnitId = plan.unitId;
    {
        const QString secondary = ListItem(station.RadioPathList, 2);
        station.RadioPathList = plan.unitId;
        if (!secondary.isEmpty())
            FormatText(station.RadioPathList, "%P", {secondary});
    }
    station.UserName = plan.unitId;
    {
        const QString p1 = item("PhoneNumber1"), p2 = item("PhoneNumber2");
        if (p1.contains(QLatin1Char('"')) || p2.contains(QLatin1Char('"')))
            return refuse(957, QStringLiteral("A phone number of the setup file holds a double "
                                              "quote."));
        station.PhoneNumberList =
            p1.isEmpty() && p2.isEmpty()
                ? QString()
                : FormatText("\"%p\",\"%p\"", {p1, p2});
    }
    station.Password = item("Password");
    {
        QString siteType = trimRight(item("SiteType"));
        if (siteType == QLatin1String("VPC"))
            siteType = QStringLiteral("PC");
        station.SiteType =
            quint8(ListIndex(siteType, QString::fromLatin1(lookup::kSiteTypes)));
    }
    station.LastPoll = now;
    station.DateModified = now;

    // The port chosen in the dialog, never another page's port.
    if (!options.comPort.isEmpty()) {
        if (plan.goes) {
            plan.notes.append(QStringLiteral("A GOES station is not polled: port %1 is not "
                                             "assigned.")
                                  .arg(options.comPort));
        } else {
            TComSetup port;
            const Result<QVariant> p = server.GetComSetup(options.comPort);
            if (!p.ok() || p->isNull() || !FromArray(*p, port))
                return refuse(942, QStringLiteral("Port %1 does not exist.").arg(options.comPort));
            if (port.PortType != 0) {
                const QString secondary = ListItem(station.ComPortList, 2);
                station.ComPortList = port.PortName.isEmpty() ? options.comPort : port.PortName;
                if (!secondary.isEmpty() && !KeyEquals(secondary, station.ComPortList))
                    FormatText(station.ComPortList, "%P", {secondary});
            }
            const bool direct = port.PortType < kPortTypeTable.names.size() &&
                                KeyEquals(QString::fromLatin1(kPortTypeTable.names[port.PortType]),
                                          "Direct");
            if (direct) {
                const QString mode = item("Serial_Port_Mode");
                const bool protocol =
                    mode == QLatin1String("PROTOCOL") || mode == QLatin1String("RADIO");
                station.LoginReqd = !(protocol || mode == QLatin1String("USER"));
                station.AutoProtocol = protocol;
            }
        }
    }

    // GOES: channels and the satellite ID.
    const QString transmitMode = item("Transmit_Mode");
    const QString formatSt = item("Format_ST");
    if (plan.goes) {
        const bool timed =
            transmitMode == QLatin1String("TIMED") || transmitMode == QLatin1String("BOTH");
        const bool random =
            transmitMode == QLatin1String("RANDOM") || transmitMode == QLatin1String("BOTH");
        auto addChannel = [&](const QString& channel, const char* kind, const char* what) {
            if (channel.isEmpty() || channel == QLatin1String("0")) {
                plan.notes.append(
                    QStringLiteral("The %1 channel is 0: no channel is registered for it.")
                        .arg(QLatin1String(what)));
                return;
            }
            plan.channels.append({channel, QString::fromLatin1(kind)});
        };
        if (timed)
            addChannel(item("Channel_ST"), "GOESTIMED", "self-timed");
        if (random)
            addChannel(item("Channel_RR"), "GOESRANDOM", "random");
    }
    {
        const QString sat = item("Satellite_ID").trimmed();
        const bool none = sat.isEmpty() || sat == QString(sat.size(), QLatin1Char('0'));
        if (none) {
            if (plan.goes)
                plan.notes.append(QStringLiteral("The setup file has no satellite ID: none is "
                                                 "registered for the station."));
            if (!haveRecord)
                station.SatelliteId.clear();
        } else {
            if (sat.size() != 8)
                return refuse(939, QStringLiteral("The setup file's satellite ID is \"%1\".").arg(sat));
            station.SatelliteId = sat;
            if (plan.goes) {
                const Result<QString> inUse = server.GetValue(QStringLiteral("SATID,*"));
                if (inUse.ok() && *inUse != QLatin1String("ERROR") &&
                    ListIndex(sat, *inUse) > 0) {
                    const Result<QString> owner = server.GetValue(QStringLiteral("SatID,") + sat);
                    if (owner.ok() && *owner != QLatin1String("ERROR") && !owner->isEmpty() &&
                        !KeyEquals(*owner, plan.stationName))
                        return refuse(Message(940, {sat, *owner}));
                }
                plan.satelliteId = sat;
            }
        }
    }
    // A conventional (polled) station: its unit ID must be its own.
    if (!plan.goes) {
        if (plan.unitId.isEmpty()) {
            plan.notes.append(QStringLiteral("Unit ID is blank in a SSP conventional system."));
        } else {
            const Result<QString> inUse = server.GetValue(QStringLiteral("UNITS,*"));
            if (inUse.ok() && *inUse != QLatin1String("ERROR") &&
                ListIndex(plan.unitId, *inUse) > 0) {
                const Result<QString> owner = server.GetValue(QStringLiteral("Units,") + plan.unitId);
                if (owner.ok() && *owner != QLatin1String("ERROR") && !owner->isEmpty() &&
                    !KeyEquals(*owner, plan.stationName))
                    return refuse(Message(938, {plan.unitId, *owner}));
            }
        }
    }

    // Sensors, in slot order.
    QStringList names;
    QStringList logged;
    for (const T4700SensorSlot* slot : reader.usedSensors()) {
        const QString listName = slot->listName();
        reader.setPrefix(listName);
        bool enabled = true;
        ScanText(reader.GetItem(QStringLiteral("Enable")), "%b", {&enabled});
        if (!enabled) {
            plan.skippedSensors.append(listName);
            continue;
        }
        ImportSensor is;
        is.listName = listName;
        const QString name = reader.GetItem(QStringLiteral("SensorName"));
        if (const Status named = CheckSensorName(name); !named) {
            reader.setPrefix(QString());
            return refuse(957, QStringLiteral("%1 (sensor slot %2 at offset %3)")
                                   .arg(named.error(), listName)
                                   .arg(slot->offset));
        }
        if (containsName(names, name)) {
            reader.setPrefix(QString());
            return refuse(957, QStringLiteral("Two sensors of the setup file are called %1.").arg(name));
        }
        if (const Status keys = CheckSensorKeyCollision(name, names); !keys) {
            reader.setPrefix(QString());
            return refuse(957, keys.error());
        }
        names.append(name);
        TSensorSetup& s = is.sensor;
        s = DefaultSensor(plan.stationName, name);
        s.Enabled = true;
        bool digitsOk = false;
        const int digits = reader.GetItem(QStringLiteral("Right_Digits")).toInt(&digitsOk);
        s.RightDigit = quint16(digitsOk ? digits : 0);
        is.logged = reader.GetItem(QStringLiteral("Log")) == QLatin1String("ON");
        if (is.logged)
            logged.append(name);

        const QString elevation = reader.GetItem(QStringLiteral("Elevation"));
        if (!elevation.isEmpty() && elevation != QLatin1String("0"))
            s.Equation = QStringLiteral("X+") + elevation;
        if (plan.goes) {
            const int d = s.RightDigit;
            if (d != 0 && !(transmitMode == QLatin1String("TIMED") &&
                            formatSt == QLatin1String("SHEF"))) {
                qint32 k = 1;
                for (int i = 0; i < d; ++i)
                    k *= 10;
                s.Equation = formatSt == QLatin1String("SHEF")
                                 ? FormatText("(ASCII=0)*(X/%w)+ASCII*X", {k})
                                 : FormatText("X/%w", {k});
            }
        } else if (KeyEquals(name, "BATTERY")) {
            s.RightDigit = 1;
            s.Equation = formatSt == QLatin1String("SHEF")
                             ? QStringLiteral("(ASCII=0)*(X*0.234+10.6)+ASCII*X")
                             : QStringLiteral("X*0.234+10.6");
        }
        if (plan.goes) {
            reader.setPrefix(QString());
            is.schemes = reader.SchemeRecords(listName, plan.stationName);
        }
        plan.sensors.append(is);
    }
    reader.setPrefix(QString());

    station.SensorList.clear();
    for (const QString& n : names)
        FormatText(station.SensorList, "%P", {n});
    for (const QString& n : logged)
        FormatText(plan.loggedSensors, "%P", {n});
    plan.station = station;

    // The existing station's sensors all go, also those the file lacks.
    if (plan.existingStation) {
        QStringList old;
        const Result<QString> listed =
            server.GetValue(QStringLiteral("Station:") + plan.stationName + QStringLiteral(",Sensors"));
        if (listed.ok() && !listed->isEmpty() && !KeyEquals(*listed, "ERROR"))
            old = listItems(*listed);
        for (const QString& n : listItems(recordedSensors))
            if (!containsName(old, n))
                old.append(n);
        plan.sensorsToDelete = old;
        plan.schemesToDelete = staleSchemes(server, plan);
    }

    // The general setup, stored last: GOES decoding on, and a new station
    // joins the station list before it is stored.
    if (plan.goes)
        general.UseSatellite = true;
    if (!containsName(stations, plan.stationName)) {
        FormatText(general.Stations, "%P", {plan.stationName});
        plan.joinsStationList = true;
    }
    plan.general = general;

    PlanOutcome out;
    out.plan = std::move(plan);
    return out;
}

// ----------------------------------------------------------------- apply ----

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
        const Status b = broadcast.BroadcastDeleteSensor(st, s);
        const Status d = b.ok() ? server.DeleteSensor(st, s) : b;
        if (d.ok())
            r.written.append(QStringLiteral("deleted sensor %1.%2").arg(st, s));
        else
            fail(Message(919) + QStringLiteral("sensor ") + st + QLatin1Char('.') + s, d.error());
    }

    // 1b. Its decoding schemes that the file no longer has.
    for (const SchemeRef& d : plan.schemesToDelete) {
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
            ++schemes;
            r.written.append(
                QStringLiteral("stored decoding scheme %1:%2:%3").arg(d.Topic, d.Station, d.Sensor));
        }
        if (!good)
            continue;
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
        Status b = broadcast.BroadcastStation(plan.station);
        Status put = b.ok() ? server.PutStationSetup(st, array(ToArray(plan.station))) : b;
        if (put.ok())
            r.written.append(QStringLiteral("stored station %1").arg(st));
        else
            fail(Message(928), put.error());
    }

    // 6. The satellite ID.
    if (!plan.satelliteId.isEmpty()) {
        const Status w = server.SetValue(QStringLiteral("SATID,") + plan.satelliteId, st);
        if (w.ok())
            r.written.append(QStringLiteral("registered satellite ID %1").arg(plan.satelliteId));
        else
            fail(QStringLiteral("Unable to register satellite ID %1").arg(plan.satelliteId),
                 w.error());
    }

    // 7. The general setup.
    {
        const Status put = server.PutGeneralSetup(array(ToArray(plan.general)));
        if (put.ok())
            r.written.append(QStringLiteral("stored general setup"));
        else
            fail(QStringLiteral("Unable to update General Setup parameters"), put.error());
    }

    r.finalMessage = QStringLiteral("Import finished.");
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

// The 4700/4710 part of an import plan: the station fields the .SET file
// describes, its GOES channels and satellite ID, and a sensor for each
// enabled slot with the decoding lines BuildSchemes made.

#include "import/PlanBuilder.h"
#include "import/T4700Setup.h"
#include "setup/IndexTables.h"
#include "setup/Names.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

namespace qv {

namespace {

// Strips only trailing spaces, not tabs or leading spaces, so a padded "VPC  " still matches the
// test below.
QString trimRight(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return s.left(n);
}

// Linear search using KeyEquals, the same comparison the builder's key checks use, rather than
// exact string equality.
bool containsName(const QStringList& names, const QString& name) {
    for (const QString& n : names)
        if (KeyEquals(n, name))
            return true;
    return false;
}

} // namespace

bool T4700Setup::PlanInto(PlanBuilder& b) {
    // GetItem reads under the current prefix. The station items are read with no prefix, and every
    // path out of the sensor loop clears the prefix again.
    setPrefix(QString());
    auto item = [this](const char* name) { return GetItem(QString::fromLatin1(name)); };
    ImportPlan& plan = b.plan();
    TStationSetup& station = b.station();

    // Station fields from the file.
    const qint32 now = NowSeconds();
    station.Enabled = true;
    station.SetupFileName = plan.path;
    station.UnitId = plan.unitId;
    // The unit ID becomes the primary radio address; per the builder, a secondary address already
    // held is kept.
    b.setRadioAddress(plan.unitId);
    station.UserName = plan.unitId;
    {
        const QString p1 = item("PhoneNumber1"), p2 = item("PhoneNumber2");
        // The list is built as quoted strings, so a double quote inside either number would break
        // it. The import is refused instead.
        if (p1.contains(QLatin1Char('"')) || p2.contains(QLatin1Char('"')))
            return b.refuse(957, QStringLiteral("A phone number of the setup file holds a double "
                                                "quote."));
        // Empty only when both numbers are empty. If just one is set, both still go through the
        // quoted pattern.
        station.PhoneNumberList =
            p1.isEmpty() && p2.isEmpty() ? QString() : FormatText("\"%p\",\"%p\"", {p1, p2});
    }
    station.Password = item("Password");
    {
        QString siteType = trimRight(item("SiteType"));
        // VPC is looked up as PC. The ListIndex result is narrowed to quint8.
        if (siteType == QLatin1String("VPC"))
            siteType = QStringLiteral("PC");
        station.SiteType = quint8(ListIndex(siteType, QString::fromLatin1(lookup::kSiteTypes)));
    }
    station.LastPoll = now;
    station.DateModified = now;

    // The port chosen in the dialog, never another page's port. A direct
    // port takes the login flags from the logger's serial port mode.
    const QString mode = item("Serial_Port_Mode");
    // A false result means the builder refused the port (Error 942), so this reader stops.
    // PROTOCOL or RADIO sets AutoProtocol with no login, USER sets neither, and any other mode,
    // including an empty one, needs a login.
    if (!b.applyPort([&mode](TStationSetup& st) {
            const bool protocol =
                mode == QLatin1String("PROTOCOL") || mode == QLatin1String("RADIO");
            st.LoginReqd = !(protocol || mode == QLatin1String("USER"));
            st.AutoProtocol = protocol;
        }))
        return false;

    // GOES: channels and the satellite ID.
    const QString transmitMode = item("Transmit_Mode");
    const QString formatSt = item("Format_ST");
    // BOTH registers two channels, self-timed first. Any other Transmit_Mode registers none, and a
    // non-GOES plan registers none at all.
    if (plan.goes) {
        const bool timed =
            transmitMode == QLatin1String("TIMED") || transmitMode == QLatin1String("BOTH");
        const bool random =
            transmitMode == QLatin1String("RANDOM") || transmitMode == QLatin1String("BOTH");
        if (timed && !b.addChannel(item("Channel_ST"), QStringLiteral("GOESTIMED"),
                                   QStringLiteral("self-timed")))
            return false;
        if (random && !b.addChannel(item("Channel_RR"), QStringLiteral("GOESRANDOM"),
                                    QStringLiteral("random")))
            return false;
    }
    // Runs for non-GOES plans too, with registered false. An empty or all-zero ID leaves the
    // station its own.
    if (!b.useSatelliteId(item("Satellite_ID"), plan.goes))
        return false;

    // Sensors, in slot order.
    QStringList names;
    QStringList logged;
    for (const T4700SensorSlot* slot : usedSensors()) {
        const QString listName = slot->listName();
        setPrefix(listName);
        // Starts true, so a slot stays enabled unless ScanText reads a false value from its Enable
        // item.
        bool enabled = true;
        ScanText(GetItem(QStringLiteral("Enable")), "%b", {&enabled});
        if (!enabled) {
            plan.skippedSensors.append(listName);
            continue;
        }
        ImportSensor is;
        is.listName = listName;
        const QString name = GetItem(QStringLiteral("SensorName"));
        if (const Status named = CheckSensorName(name); !named) {
            // The prefix is cleared before every refusal so that no slot prefix outlives PlanInto.
            setPrefix(QString());
            return b.refuse(957, QStringLiteral("%1 (sensor slot %2 at offset %3)")
                                     .arg(named.error(), listName)
                                     .arg(slot->offset));
        }
        // An exact duplicate is refused first, with its own message, before the broader
        // key-collision check.
        if (containsName(names, name)) {
            setPrefix(QString());
            return b.refuse(957,
                            QStringLiteral("Two sensors of the setup file are called %1.").arg(name));
        }
        if (const Status keys = CheckSensorKeyCollision(name, names); !keys) {
            setPrefix(QString());
            return b.refuse(957, keys.error());
        }
        names.append(name);
        TSensorSetup& s = is.sensor;
        s = DefaultSensor(plan.stationName, name);
        s.Enabled = true;
        bool digitsOk = false;
        // A missing or non-numeric Right_Digits gives 0.
        const int digits = GetItem(QStringLiteral("Right_Digits")).toInt(&digitsOk);
        s.RightDigit = quint16(digitsOk ? digits : 0);
        is.logged = GetItem(QStringLiteral("Log")) == QLatin1String("ON");
        if (is.logged)
            logged.append(name);

        // The elevation offset equation stays only if no GOES or BATTERY rule below replaces it.
        const QString elevation = GetItem(QStringLiteral("Elevation"));
        if (!elevation.isEmpty() && elevation != QLatin1String("0"))
            s.Equation = QStringLiteral("X+") + elevation;
        if (plan.goes) {
            const int d = s.RightDigit;
            // Skipped when there are no digits, or for SHEF in TIMED mode. For example,
            // Right_Digits 2 gives k=100 and "X/100", or "(ASCII=0)*(X/100)+ASCII*X" for SHEF.
            if (d != 0 &&
                !(transmitMode == QLatin1String("TIMED") && formatSt == QLatin1String("SHEF"))) {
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
            // SchemeRecords is called with the prefix cleared. Only GOES plans carry decoding
            // schemes.
            setPrefix(QString());
            is.schemes = SchemeRecords(listName, plan.stationName);
        }
        b.addSensor(is);
    }
    setPrefix(QString());
    // The logged names are added to loggedSensors after the loop, in slot order.
    for (const QString& n : logged)
        FormatText(plan.loggedSensors, "%P", {n});
    return true;
}

} // namespace qv

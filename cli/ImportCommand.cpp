// qvtool import: turns a logger setup file into a station of the running
// setup server.
//
//   qvtool [--home DIR] import FILE [--station NAME] [--port PORT] [--unit-id ID]
//          [--site-type TYPE] [--dry-run] [--json] [--yes]
//
// --unit-id (upper-cased; default the file name without its extension) and
// --site-type (.KPX: Kepra or 6630, default Kepra; .ETT: 4850 or 2950,
// default 4850; case ignored) are the dialog's fields of a .KPX or .ETT file.
//
// --port names the communication port the station uses (the dialog's COM
// port choice): its primary port and login flags come from that port. The
// default is none. The file is read and checked, then the plan (every change the import
// makes) is built against the setup server of the home. --dry-run prints the
// plan and writes nothing; otherwise the plan is applied. Importing onto a
// station that exists (its sensors are replaced) needs --yes. --json prints
// one JSON object (docs/IMPORT.md) instead of text.
//
// Exit codes: 0 imported (or planned with --dry-run); 1 the file or the
// import was refused (the reason is printed, a broken file as "FILE:LINE:
// reason" or "FILE: offset N: reason"); 2 usage error (--unit-id or
// --site-type on a .SET or .TYR file among them), an existing station
// without --yes, or no connection; 3 a write failed while the plan was
// applied (what was written is listed on stderr).

#include "cli/Commands.h"
#include "import/ImportPlan.h"
#include "setup/IndexTables.h"
#include "setup/SetupLink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv::cli {

namespace {

// Printed after each usage error, and on its own when no file is given.
const char* const kUsage =
    "usage: qvtool import FILE [--station NAME] [--port PORT] [--unit-id ID] [--site-type TYPE]\n"
    "                          [--dry-run] [--json] [--yes]\n";

// A non-empty QV_HOME takes precedence over HomeDir(). A trailing slash is added when missing, so
// "/tmp/h" becomes "/tmp/h/".
QString homeDir() {
    const QByteArray env = qgetenv("QV_HOME");
    if (!env.isEmpty()) {
        QString h = QString::fromLocal8Bit(env);
        return h.endsWith(QLatin1Char('/')) ? h : h + QLatin1Char('/');
    }
    return HomeDir();
}

// Gives the name reported in the JSON "kind" field. Setup4850 and Setup2950 both report "4850",
// and any kind not listed reports "none".
QString kindName(ImportKind k) {
    switch (k) {
    case ImportKind::Setup4700:
        return QStringLiteral("4700/4710");
    case ImportKind::Kepra:
        return QStringLiteral("Kepra");
    case ImportKind::Tessary:
        return QStringLiteral("Tessary");
    case ImportKind::Setup4850:
    case ImportKind::Setup2950:
        return QStringLiteral("4850");
    default:
        return QStringLiteral("none");
    }
}

// Empty strings become JSON null rather than "".
QJsonValue textOrNull(const QString& s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); }

// Serialises one decode scheme. Amount and ByteSize go in as int, and More becomes null when
// empty.
QJsonObject schemeJson(const TSensorDecodeSetup& d) {
    return QJsonObject{{QStringLiteral("topic"), d.Topic},
                       {QStringLiteral("key"), d.Sensor},
                       {QStringLiteral("format"), d.Format},
                       {QStringLiteral("blockId"), d.BlockId},
                       {QStringLiteral("position"), d.BytePos},
                       {QStringLiteral("next"), d.Next},
                       {QStringLiteral("amount"), int(d.Amount)},
                       {QStringLiteral("interval"), d.DeltaTime},
                       {QStringLiteral("offset"), d.OffsetTime},
                       {QStringLiteral("roundoff"), d.RoundoffTime},
                       {QStringLiteral("size"), int(d.ByteSize)},
                       {QStringLiteral("more"), textOrNull(d.More)}};
}

// Builds the "plan" object: sensors with their schemes, channel registrations, the schemes and
// sensors to delete, skipped slots, the station record, the general flags and the notes.
QJsonObject planJson(const ImportPlan& p) {
    QJsonArray sensors;
    for (const ImportSensor& s : p.sensors) {
        QJsonArray schemes;
        for (const TSensorDecodeSetup& d : s.schemes)
            schemes.append(schemeJson(d));
        sensors.append(QJsonObject{{QStringLiteral("name"), s.sensor.SensorName},
                                   {QStringLiteral("slot"), s.listName},
                                   {QStringLiteral("logged"), s.logged},
                                   {QStringLiteral("equation"), s.sensor.Equation},
                                   {QStringLiteral("rightDigits"), int(s.sensor.RightDigit)},
                                   {QStringLiteral("schemes"), schemes}});
    }
    QJsonArray channels;
    for (const ChannelRegistration& c : p.channels)
        channels.append(QJsonObject{{QStringLiteral("channel"), c.channel},
                                    {QStringLiteral("kind"), c.kind}});
    QJsonArray deleteSchemes;
    for (const SchemeRef& d : p.schemesToDelete)
        deleteSchemes.append(QJsonObject{{QStringLiteral("topic"), d.topic},
                                         {QStringLiteral("key"), d.key}});
    const TStationSetup& st = p.station;
    // SiteType indexes kSiteTypeTable.names. An index past the table is printed as its number, so
    // with four names a SiteType of 7 shows as "7".
    const QString siteType = st.SiteType < kSiteTypeTable.names.size()
                                 ? QString::fromLatin1(kSiteTypeTable.names[st.SiteType])
                                 : QString::number(st.SiteType);
    return QJsonObject{
        {QStringLiteral("deleteSensors"), QJsonArray::fromStringList(p.sensorsToDelete)},
        {QStringLiteral("deleteSchemes"), deleteSchemes},
        {QStringLiteral("channels"), channels},
        {QStringLiteral("sensors"), sensors},
        {QStringLiteral("skippedSlots"), QJsonArray::fromStringList(p.skippedSensors)},
        {QStringLiteral("loggingOrder"), textOrNull(p.loggedSensors)},
        {QStringLiteral("satelliteId"), textOrNull(p.satelliteId)},
        {QStringLiteral("stationRecord"),
         QJsonObject{{QStringLiteral("unitId"), st.UnitId},
                     {QStringLiteral("satelliteId"), st.SatelliteId},
                     {QStringLiteral("siteType"), siteType},
                     {QStringLiteral("sensorList"), st.SensorList},
                     {QStringLiteral("comPortList"), st.ComPortList},
                     {QStringLiteral("phoneNumberList"), st.PhoneNumberList},
                     {QStringLiteral("loginReqd"), st.LoginReqd},
                     {QStringLiteral("autoProtocol"), st.AutoProtocol}}},
        {QStringLiteral("general"),
         QJsonObject{{QStringLiteral("useSatellite"), p.general.UseSatellite},
                     {QStringLiteral("joinsStationList"), p.joinsStationList}}},
        {QStringLiteral("notes"), QJsonArray::fromStringList(p.notes)}};
}

// Writes the indented JSON to stdout, decoded from UTF-8.
void printJson(Io io, const QJsonObject& o) {
    io.out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
}

} // namespace

// Parses the arguments, checks the file and the .KPX/.ETT fields, opens the source, connects, and
// plans. It then stops at the existing-station guard or the dry run, or else applies the plan.
// Each stage exits with the code the file header lists.
int runImport(const QStringList& args, Io io) {
    QString file, station, port, unitId, siteType;
    bool unitIdGiven = false, siteTypeGiven = false;
    bool dryRun = false, json = false, yes = false, optionsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Only arguments starting with "--" are options, until "--" itself is seen. A single-dash
        // argument such as "-x" is taken as the file.
        if (!optionsDone && a.startsWith(QLatin1String("--"))) {
            if (a == QLatin1String("--")) {
                optionsDone = true;
            } else if (a == QLatin1String("--dry-run")) {
                dryRun = true;
            } else if (a == QLatin1String("--json")) {
                json = true;
            } else if (a == QLatin1String("--yes")) {
                yes = true;
            } else if (a == QLatin1String("--station")) {
                if (i + 1 >= args.size()) {
                    io.err << "qvtool import: --station needs a name\n" << kUsage;
                    return 2;
                }
                station = args[++i];
            } else if (a.startsWith(QLatin1String("--station="))) {
                station = a.mid(10);
            } else if (a == QLatin1String("--port")) {
                if (i + 1 >= args.size()) {
                    io.err << "qvtool import: --port needs a port name\n" << kUsage;
                    return 2;
                }
                port = args[++i];
            } else if (a.startsWith(QLatin1String("--port="))) {
                port = a.mid(7);
            } else if (a == QLatin1String("--unit-id") || a == QLatin1String("--site-type")) {
                if (i + 1 >= args.size()) {
                    io.err << "qvtool import: " << a << " needs a value\n" << kUsage;
                    return 2;
                }
                (a == QLatin1String("--unit-id") ? unitId : siteType) = args[++i];
                (a == QLatin1String("--unit-id") ? unitIdGiven : siteTypeGiven) = true;
            } else if (a.startsWith(QLatin1String("--unit-id="))) {
                unitId = a.mid(10);
                unitIdGiven = true;
            } else if (a.startsWith(QLatin1String("--site-type="))) {
                siteType = a.mid(12);
                siteTypeGiven = true;
            } else {
                io.err << "qvtool import: unknown option '" << a << "'\n" << kUsage;
                return 2;
            }
            continue;
        }
        // A second non-option argument is refused rather than replacing the first file.
        if (!file.isEmpty()) {
            io.err << "qvtool import: one setup file at a time\n" << kUsage;
            return 2;
        }
        file = a;
    }
    if (file.isEmpty()) {
        io.err << kUsage;
        return 2;
    }

    // out gains fields as each stage succeeds, so a refusal printed as JSON shows how far the
    // import got.
    QJsonObject out{{QStringLiteral("file"), file}};
    // In JSON mode this prints out with a "refused" object, adding line only when it is above 0
    // and offset only when it is not negative. In both modes the message goes to stderr, followed
    // by the fault's location if set, or otherwise the detail if any. The code is returned so
    // callers can write return refused(...).
    auto refused = [&](const QString& message, const QString& detail, int code,
                       const FileFault& fault = {}) {
        if (json) {
            QJsonObject r{{QStringLiteral("message"), message},
                          {QStringLiteral("detail"), detail}};
            if (fault.line > 0)
                r.insert(QStringLiteral("line"), fault.line);
            if (fault.offset >= 0)
                r.insert(QStringLiteral("offset"), fault.offset);
            out.insert(QStringLiteral("refused"), r);
            printJson(io, out);
        }
        io.err << "qvtool import: " << message << '\n';
        if (fault.isSet())
            io.err << fault.located(file) << '\n';
        else if (!detail.isEmpty())
            io.err << detail << '\n';
        return code;
    };

    // When CheckImportFile gives no message, a generic one naming the four accepted extensions is
    // used.
    const FileChoice choice = CheckImportFile(file);
    if (!choice.ok)
        return refused(choice.message.isEmpty()
                           ? QStringLiteral("%1 is not a .SET, .KPX, .TYR or .ETT setup file").arg(file)
                           : choice.message,
                       QString(), 1);
    // The dialog's fields of a .KPX or .ETT file.
    const bool textKind = choice.kind == ImportKind::Kepra || choice.kind == ImportKind::Setup4850 ||
                          choice.kind == ImportKind::Setup2950;
    // Refuses these fields for .SET and .TYR kinds with exit 2, before the file is even opened.
    if ((unitIdGiven || siteTypeGiven) && !textKind) {
        io.err << "qvtool import: --unit-id and --site-type apply to .KPX and .ETT files only\n"
               << kUsage;
        return 2;
    }
    // A unit ID of only blanks counts as missing.
    if (unitIdGiven && unitId.trimmed().isEmpty()) {
        io.err << "qvtool import: --unit-id needs a unit ID\n" << kUsage;
        return 2;
    }
    // A case-insensitive match replaces the value with the canonical spelling, so "kepra" becomes
    // "Kepra". A .ETT file given "6630" matches nothing and exits 2.
    if (siteTypeGiven) {
        const QStringList allowed = choice.kind == ImportKind::Kepra
                                        ? QStringList{QStringLiteral("Kepra"), QStringLiteral("6630")}
                                        : QStringList{QStringLiteral("4850"), QStringLiteral("2950")};
        bool ok = false;
        for (const QString& t : allowed)
            if (t.compare(siteType, Qt::CaseInsensitive) == 0) {
                siteType = t;
                ok = true;
            }
        if (!ok) {
            io.err << "qvtool import: --site-type of this file is " << allowed.join(QStringLiteral(" or "))
                   << '\n' << kUsage;
            return 2;
        }
    }

    // The kind is recorded before the ready check, so a refused read still reports it in JSON.
    const ImportSource source = OpenImportSource(file);
    out.insert(QStringLiteral("kind"), kindName(source.kind));
    if (!source.ready)
        return refused(source.message, source.detail, 1, source.fault);

    SetupLink link;
    // Prefixes the link's own client ID with "qvtool-".
    link.setClientId(QStringLiteral("qvtool-") + link.clientId());
    // Failing to connect exits with 2, with the server error as the detail.
    if (Status st = ConnectServer(link, QString(), homeDir()); !st)
        return refused(QStringLiteral("cannot reach the setup server"), st.error(), 2);

    const PlanOutcome planned =
        PlanImport(link, source, ImportOptions{station, port, unitId, siteType});
    // A refused plan exits with 1 while the link is still connected, and with 2 if the connection
    // was lost, matching "no connection" in the exit codes.
    if (!planned.ok())
        return refused(planned.message, planned.detail, link.isConnected() ? 1 : 2, planned.fault);
    const ImportPlan& plan = *planned.plan;
    // The plan is stored in out before the existing-station check, so the JSON printed for that
    // refusal carries the full plan.
    out.insert(QStringLiteral("station"), plan.stationName);
    out.insert(QStringLiteral("unitId"), plan.unitId);
    out.insert(QStringLiteral("existing"), plan.existingStation);
    out.insert(QStringLiteral("goes"), plan.goes);
    out.insert(QStringLiteral("confirmation"), plan.confirmation);
    out.insert(QStringLiteral("plan"), planJson(plan));
    out.insert(QStringLiteral("notes"), QJsonArray::fromStringList(plan.notes));

    // Without --yes, importing onto an existing station prints the plan, explains on stderr and
    // exits 2. --dry-run skips this guard because nothing gets written.
    if (!dryRun && plan.existingStation && !yes) {
        if (json)
            printJson(io, out);
        else
            for (const QString& l : DescribePlan(plan))
                io.out << l << '\n';
        io.err << "qvtool import: station " << plan.stationName
               << " exists and its sensors would be replaced; add --yes to import onto it\n";
        return 2;
    }
    // The plan is printed exactly as above, but the exit code is 0.
    if (dryRun) {
        if (json)
            printJson(io, out);
        else
            for (const QString& l : DescribePlan(plan))
                io.out << l << '\n';
        return 0;
    }

    // ApplyImport writes the plan. Its report lists the steps written, the failures, an overall ok
    // flag and a final message.
    const ApplyReport report = ApplyImport(link, plan);
    if (json) {
        out.insert(QStringLiteral("applied"),
                   QJsonObject{{QStringLiteral("ok"), report.ok},
                               {QStringLiteral("written"), QJsonArray::fromStringList(report.written)},
                               {QStringLiteral("failures"), QJsonArray::fromStringList(report.failures)},
                               {QStringLiteral("message"), report.finalMessage}});
        printJson(io, out);
    } else {
        // In text mode the written steps go to stdout, followed by the final message.
        for (const QString& l : report.written)
            io.out << l << '\n';
        io.out << report.finalMessage << '\n';
    }
    // Failures go to stderr in both output modes.
    for (const QString& f : report.failures)
        io.err << "qvtool import: " << f << '\n';
    if (!report.ok) {
        // What did reach the setup server, so the operator can see where it stopped.
        io.err << "qvtool import: written before the failure"
               << (report.written.isEmpty() ? QStringLiteral(": nothing") : QStringLiteral(":"))
               << '\n';
        // The written steps are repeated on stderr, indented, under the failure heading.
        for (const QString& w : report.written)
            io.err << "  " << w << '\n';
        return 3;
    }
    // Notes are printed only in text mode, since the JSON already holds them under "notes".
    if (!json)
        for (const QString& n : plan.notes)
            io.out << "note: " << n << '\n';
    return 0;
}

// Static object that pairs "import", its argument synopsis and its summary with runImport.
static const Registration reg{
    "import",
    "FILE [--station NAME] [--port PORT] [--unit-id ID] [--site-type TYPE] [--dry-run] [--json] "
    "[--yes]",
    "import a logger setup file (.SET, .KPX, .ETT, .TYR) as a station: prints the plan, or "
    "applies it to the setup server",
    &runImport};

} // namespace qv::cli

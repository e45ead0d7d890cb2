// qvtool import: turns a logger setup file into a station of the running
// setup server.
//
//   qvtool [--home DIR] import FILE [--station NAME] [--port PORT] [--dry-run] [--json] [--yes]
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
// import was refused (the reason is printed), or a step of the import failed;
// 2 usage error, an existing station without --yes, or no connection.

#include "cli/Commands.h"
#include "import/ImportPlan.h"
#include "setup/IndexTables.h"
#include "setup/SetupLink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv::cli {

namespace {

const char* const kUsage =
    "usage: qvtool import FILE [--station NAME] [--port PORT] [--dry-run] [--json] [--yes]\n";

QString homeDir() {
    const QByteArray env = qgetenv("QV_HOME");
    if (!env.isEmpty()) {
        QString h = QString::fromLocal8Bit(env);
        return h.endsWith(QLatin1Char('/')) ? h : h + QLatin1Char('/');
    }
    return HomeDir();
}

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

QJsonValue textOrNull(const QString& s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); }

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

void printJson(Io io, const QJsonObject& o) {
    io.out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
}

} // namespace

int runImport(const QStringList& args, Io io) {
    QString file, station, port;
    bool dryRun = false, json = false, yes = false, optionsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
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
            } else {
                io.err << "qvtool import: unknown option '" << a << "'\n" << kUsage;
                return 2;
            }
            continue;
        }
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

    QJsonObject out{{QStringLiteral("file"), file}};
    auto refused = [&](const QString& message, const QString& detail, int code) {
        if (json) {
            out.insert(QStringLiteral("refused"),
                       QJsonObject{{QStringLiteral("message"), message},
                                   {QStringLiteral("detail"), detail}});
            printJson(io, out);
        }
        io.err << "qvtool import: " << message << '\n';
        if (!detail.isEmpty())
            io.err << detail << '\n';
        return code;
    };

    const FileChoice choice = CheckImportFile(file);
    if (!choice.ok)
        return refused(choice.message.isEmpty()
                           ? QStringLiteral("%1 is not a .SET, .KPX, .TYR or .ETT setup file").arg(file)
                           : choice.message,
                       QString(), 1);
    const ImportSource source = OpenImportSource(file);
    out.insert(QStringLiteral("kind"), kindName(source.kind));
    if (!source.ready)
        return refused(source.message, source.detail, 1);

    SetupLink link;
    link.setClientId(QStringLiteral("qvtool-") + link.clientId());
    if (Status st = ConnectServer(link, QString(), homeDir()); !st)
        return refused(QStringLiteral("cannot reach the setup server"), st.error(), 2);

    const PlanOutcome planned = PlanImport(link, source, ImportOptions{station, port});
    if (!planned.ok())
        return refused(planned.message, planned.detail, link.isConnected() ? 1 : 2);
    const ImportPlan& plan = *planned.plan;
    out.insert(QStringLiteral("station"), plan.stationName);
    out.insert(QStringLiteral("unitId"), plan.unitId);
    out.insert(QStringLiteral("existing"), plan.existingStation);
    out.insert(QStringLiteral("goes"), plan.goes);
    out.insert(QStringLiteral("confirmation"), plan.confirmation);
    out.insert(QStringLiteral("plan"), planJson(plan));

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
    if (dryRun) {
        if (json)
            printJson(io, out);
        else
            for (const QString& l : DescribePlan(plan))
                io.out << l << '\n';
        return 0;
    }

    const ApplyReport report = ApplyImport(link, plan);
    if (json) {
        out.insert(QStringLiteral("applied"),
                   QJsonObject{{QStringLiteral("ok"), report.ok},
                               {QStringLiteral("written"), QJsonArray::fromStringList(report.written)},
                               {QStringLiteral("failures"), QJsonArray::fromStringList(report.failures)},
                               {QStringLiteral("message"), report.finalMessage}});
        printJson(io, out);
    } else {
        for (const QString& l : report.written)
            io.out << l << '\n';
        io.out << report.finalMessage << '\n';
    }
    for (const QString& f : report.failures)
        io.err << "qvtool import: " << f << '\n';
    if (!report.ok)
        return link.isConnected() ? 1 : 2;
    return 0;
}

static const Registration reg{
    "import", "FILE [--station NAME] [--port PORT] [--dry-run] [--json] [--yes]",
    "import a logger setup file (.SET) as a station: prints the plan, or applies it to the "
    "setup server",
    &runImport};

} // namespace qv::cli

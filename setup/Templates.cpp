#include "setup/Templates.h"

#include "setup/Params.h"
#include "setup/Record.h"
#include "setup/SetupLink.h"
#include "setup/SetupServer.h"
#include "setup/SetupStore.h"
#include "setup/SetupStoreData.h"

namespace qv {

const QStringList& TemplateSources() {
    static const QStringList sources{QStringLiteral("GOESTIMED"), QStringLiteral("GOESRANDOM"),
                                     QStringLiteral("INTLTIMED"), QStringLiteral("INTLRANDOM")};
    return sources;
}

QString StationTemplateRef(const QString& templ) {
    return QStringLiteral("STATION:") + templ.trimmed();
}

QString SensorTemplateRef(const QString& templ, const QString& sensor) {
    return QStringLiteral("SENSOR:") + templ.trimmed() + QLatin1Char(':') + sensor;
}

QString SchemeTemplateRef(const QString& source, const QString& templ, const QString& key) {
    return source + QLatin1Char(':') + templ.trimmed() + QLatin1Char(':') + key;
}

QString TemplateOfStationRef(const QString& ref) {
    const qsizetype c = ref.indexOf(QLatin1Char(':'));
    return c < 0 ? QString() : ref.mid(c + 1).trimmed();
}

QString TemplateOfSensorRef(const QString& ref) {
    const qsizetype a = ref.indexOf(QLatin1Char(':'));
    if (a < 0)
        return QString();
    const qsizetype b = ref.indexOf(QLatin1Char(':'), a + 1);
    if (b < 0)
        return QString();
    return ref.mid(a + 1, b - a - 1).trimmed();
}

QString NextSchemeKey(const QString& more) {
    const qsizetype a = more.indexOf(QLatin1Char(':'));
    if (a < 0)
        return QString();
    const qsizetype b = more.indexOf(QLatin1Char(':'), a + 1);
    if (b < 0)
        return QString();
    return more.mid(b + 1).trimmed();
}

QString RelinkScheme(const QString& more, const QString& station) {
    const QString next = NextSchemeKey(more);
    if (next.isEmpty())
        return QString();
    return more.left(more.indexOf(QLatin1Char(':'))) + QLatin1Char(':') + station +
           QLatin1Char(':') + next;
}

} // namespace qv

// ---- The follower look-up, read record by record ----

namespace qv {

Result<QStringList> GetTemplateFollowers(IQVSetupCom& server, const QString& templ) {
    if (auto* link = dynamic_cast<SetupLink*>(&server))
        return link->GetTemplateFollowers(templ);
    if (auto* store = dynamic_cast<SetupStore*>(&server))
        return store->GetTemplateFollowers(templ);
    QString t = templ.trimmed();
    if (t.startsWith(QLatin1String("STATION:"), Qt::CaseInsensitive))
        t = TemplateOfStationRef(t);
    const Result<QString> list = server.GetValue(QStringLiteral("General,Stations"));
    if (!list)
        return Error{list.error()};
    QStringList out;
    if (t.isEmpty() || *list == QLatin1String("ERROR"))
        return out;
    for (const QString& name : SplitList(*list)) {
        TStationSetup rec;
        if (ReadStationSetup(server, rec, name) &&
            KeyEquals(TemplateOfStationRef(rec.TemplateName), t) && !out.contains(name, Qt::CaseInsensitive))
            out << name;
    }
    return out;
}

} // namespace qv

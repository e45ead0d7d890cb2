#include "import/ImportDialogModel.h"

#include "import/T4700Setup.h"
#include "setup/Record.h"
#include "util/CommaList.h"
#include "util/FormatText.h"
#include "util/Messages.h"

#include <QFileInfo>

#include <algorithm>

namespace qv {

namespace {

// The lines of several error texts (each may hold several, separated by
// CR LF), each line once, in the order first met.
QStringList DistinctLines(const QStringList& texts) {
    QStringList out;
    for (const QString& text : texts)
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            if (!line.trimmed().isEmpty() && !out.contains(line))
                out << line;
    return out;
}

} // namespace

ImportDialogModel::ImportDialogModel(const QString& path, ImportPrompts& prompts)
    : m_prompts(prompts), m_source(OpenImportSource(path)) {
    m_ready = m_source.ready;
    // A 4700/4710 file whose items are invalid is refused at once, with the
    // report of what is wrong.
    if (m_source.kind == ImportKind::Setup4700 && !m_ready &&
        m_source.message == Message(958))
        m_prompts.error(m_source.message, m_source.detail);
    if (m_source.kind == ImportKind::Kepra)
        m_siteType = int(siteTypes().indexOf(QStringLiteral("Kepra")));
    else if (m_source.kind == ImportKind::Setup4850 || m_source.kind == ImportKind::Setup2950)
        m_siteType = int(siteTypes().indexOf(QStringLiteral("4850")));
    if (!m_source.proposedStation.isEmpty() || m_source.kind == ImportKind::Setup4700) {
        m_unitId = m_source.proposedUnitId;
        m_stationName = m_source.proposedStation;
    } else {
        // A file that could not be read still proposes names from its own.
        m_unitId = AsciiUpper(QFileInfo(path).completeBaseName());
        m_stationName = m_unitId;
    }
}

bool ImportDialogModel::unitIdReadOnly() const {
    return m_source.kind == ImportKind::Setup4700 || m_source.kind == ImportKind::Tessary;
}

bool ImportDialogModel::siteTypeShown() const {
    return m_source.kind == ImportKind::Kepra || m_source.kind == ImportKind::Setup4850 ||
           m_source.kind == ImportKind::Setup2950;
}

QString ImportDialogModel::refusal() const {
    if (m_ready)
        return QString();
    return m_source.detail.isEmpty() ? m_source.message : m_source.detail;
}

QStringList ImportDialogModel::PortChoices(IQVSetupCom& server) {
    QStringList names;
    auto add = [&names](const QString& list) {
        if (list.isEmpty() || KeyEquals(list, "NONE"))
            return;
        for (const QString& item : ListItems(list)) {
            const QString name = item.trimmed();
            if (name.isEmpty() || KeyEquals(name, "NONE"))
                continue;
            bool known = false;
            for (const QString& have : std::as_const(names))
                known = known || KeyEquals(have, name);
            if (!known)
                names.append(name);
        }
    };
    if (const qv::Result<QVariant> r = server.GetRTUServerSetup(); r.ok()) {
        TRTUServerSetup rtu;
        if (FromArray(*r, rtu))
            add(rtu.ComPorts);
    }
    if (const qv::Result<QVariant> l = server.GetLinkSetup(); l.ok()) {
        TPelorSetup link;
        if (FromArray(*l, link))
            add(link.ComPorts);
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    names.prepend(QString());
    return names;
}

void ImportDialogModel::leaveUnitId() { m_unitId = AsciiUpper(m_unitId); }

ImportDialogModel::Result ImportDialogModel::import(IQVSetupCom& server,
                                                    IStoreBroadcast& broadcast) {
    if (!m_ready) {
        m_prompts.error(Message(957), m_source.detail);
        return Result::Open;
    }
    // Required fields.
    m_stationRed = m_stationName.trimmed().isEmpty();
    m_unitRed = !unitIdReadOnly() && m_unitId.trimmed().isEmpty();
    m_siteRed = siteTypeShown() && m_siteType < 0;
    if (m_stationRed || m_unitRed || m_siteRed) {
        m_prompts.error(Message(942), QString());
        return Result::Open;
    }
    m_unitId = AsciiUpper(m_unitId);

    ImportOptions options{m_stationName, m_comPort, QString(), QString()};
    if (siteTypeShown()) {
        options.unitId = m_unitId;
        options.siteType = siteTypes().value(m_siteType);
    }
    const PlanOutcome planned = PlanImport(server, m_source, options);
    if (!planned.ok()) {
        m_stationRed = planned.message == Message(942);
        m_prompts.error(planned.message, planned.detail);
        return Result::Open;
    }
    const ImportPlan& plan = *planned.plan;
    if (!m_prompts.confirm(plan.confirmation))
        return Result::Cancelled;

    m_existing = plan.existingStation;
    // Only this import's store errors are shown afterwards.
    broadcast.takeWarnings();
    // The status panel follows the driver from step to step.
    m_report = ApplyImport(server, plan, broadcast,
                           [this, last = QString()](ImportStep step) mutable {
                               const QString text = ImportStepText(step, m_source.kind);
                               if (text != last)
                                   m_prompts.status(text);
                               last = text;
                           });
    m_prompts.status(QStringLiteral("Import finished."));
    if (!m_report.ok)
        m_prompts.error(m_report.failures.first(), m_report.failures.join(QStringLiteral("\r\n")));
    // Data stores other than the primary one that could not take a change
    // did not stop the import; the operator learns of them here, as after a
    // page save. A store that refused every sensor says so once.
    const QStringList warnings = DistinctLines(broadcast.takeWarnings());
    if (!warnings.isEmpty())
        m_prompts.error(warnings.join(QStringLiteral("\r\n")), QString());
    for (const QString& note : plan.notes)
        if (note.startsWith(QLatin1String("Please verify")))
            m_prompts.information(note);
    return Result::Imported;
}

ImportDialogModel::Result ImportDialogModel::cancel() {
    m_ready = false;
    return Result::Cancelled;
}

} // namespace qv

/*
 * Keeps the port types in two families: the serial ones, and the mux ones whose names end in DRGS.
 * It picks which family the dialog lists and which row it preselects, and it checks a chosen type
 * against the systems enabled in the general setup.
 */
#include "explorer/NewComForm.h"

#include "explorer/PageText.h"
#include "util/Messages.h"

namespace qv {

QStringList NewComForm::AllTypes() {
    return {QStringLiteral("Direct"),        QStringLiteral("Radio"),     QStringLiteral("Modem"),
            QStringLiteral("Virtual"),       QStringLiteral("100-BPS DDRGS"), QStringLiteral("HDR DDRGS"),
            QStringLiteral("DSR DRGS"),      QStringLiteral("SMS Modem")};
}

QStringList NewComForm::SerialTypes() {
    return {QStringLiteral("Direct"), QStringLiteral("Radio"), QStringLiteral("Modem"),
            QStringLiteral("Virtual"), QStringLiteral("SMS Modem")};
}

QStringList NewComForm::MuxTypes() {
    return {QStringLiteral("100-BPS DDRGS"), QStringLiteral("HDR DDRGS"), QStringLiteral("DSR DRGS")};
}

bool NewComForm::IsMuxType(const QString& type) { return IndexOfName(MuxTypes(), type.trimmed()) >= 0; }

NewComForm::NewComForm(bool newPort, const QString& current) : m_newPort(newPort) {
    if (newPort)
        m_items = AllTypes();
    else
        m_items = IsMuxType(current) ? MuxTypes() : SerialTypes();
    // When `current` is not listed the index falls below 0, so max turns it into row 0. Changing a
    // "Radio" port lists SerialTypes and preselects row 1.
    m_preselected = std::max(0, IndexOfName(m_items, current.trimmed()));
}

QString NewComForm::caption() const {
    return m_newPort ? QStringLiteral("Create new COM Port") : QStringLiteral("Change COM Port Type");
}

// Any type containing "DRGS" needs UseMux, or error 960 results. "HDR DDRGS" matches, since
// "DDRGS" contains "DRGS". Every other type needs at least one of SSP, Modbus or the link server,
// or error 959 results. Both errors carry the type text.
QString NewComForm::Check(const QString& type, const TGeneralSetup& g) {
    if (type.contains(QStringLiteral("DRGS"), Qt::CaseInsensitive))
        return g.UseMux ? QString() : Message(960, {type});
    return (g.UseSsp || g.UseModbus || g.UseLinkServer) ? QString() : Message(959, {type});
}

} // namespace qv

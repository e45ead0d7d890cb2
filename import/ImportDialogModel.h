#pragma once
// The import dialog without the toolkit: what the dialog shows for a setup
// file, which fields the operator may change, the checks and the question
// before the import, and the result the main window refreshes its tree from.
// Questions, error boxes and status texts go through ImportPrompts, so that
// tests script them and the widget only displays them.

#include "import/ImportPlan.h"

#include <QString>
#include <QStringList>

namespace qv {

class ImportPrompts {
public:
    virtual ~ImportPrompts() = default;
    // A question with Yes and No; true for Yes.
    virtual bool confirm(const QString& question) = 0;
    // An error box: the numbered message and, when not empty, its detail.
    virtual void error(const QString& message, const QString& detail) = 0;
    // The status panel's text.
    virtual void status(const QString& text) { (void)text; }
    // An information box (the reader's requests to verify what it made).
    virtual void information(const QString& text) { (void)text; }
};

class ImportDialogModel {
public:
    enum class Result { Open, Imported, Cancelled };

    // Opens the file: its kind, its reader, the proposed names. A 4700/4710
    // file with invalid items shows "Error 958" here.
    ImportDialogModel(const QString& path, ImportPrompts& prompts);

    // Texts of the dialog.
    static QString caption() { return QStringLiteral("Import Halvane RTU Setup"); }
    static QString setupFileHint() {
        return QStringLiteral("Setup file including file path|Setup file including file path with "
                              ".SET/.KPX extension");
    }
    static QString stationLabel() {
        return QStringLiteral(" What would you like to call the Quorvane Station?");
    }
    static QString siteTypeLabel() { return QStringLiteral(" What is the Site Type?"); }
    static QString comTypeLabel() {
        return QStringLiteral(" What type of COM port is the station using?");
    }
    static QStringList siteTypes() { return {QStringLiteral("2950"), QStringLiteral("4850"),
                                             QStringLiteral("6630"), QStringLiteral("Kepra")}; }
    static QString unitIdHint() { return QStringLiteral("RTU Unit ID"); }
    static QString stationHint() { return QStringLiteral("Name for imported QUORVANE station"); }

    // The choices of the COM port list: one empty entry (no port), then the
    // ports the setup server holds (the RTU server's and the link server's),
    // each once, in name order. A server that cannot be read offers the
    // empty entry only.
    static QStringList PortChoices(IQVSetupCom& server);

    // Fields and their enabling by file kind.
    const QString& setupFile() const { return m_source.path; }
    ImportKind kind() const { return m_source.kind; }
    bool goes() const { return m_source.goes; }
    bool ready() const { return m_ready; }
    QString unitId() const { return m_unitId; }
    QString stationName() const { return m_stationName; }
    QString comPort() const { return m_comPort; }
    bool unitIdReadOnly() const;
    bool siteTypeShown() const;
    bool comPortEnabled() const { return !m_source.goes; }
    // Why the file cannot be imported (empty when it can): shown in the
    // status panel when the dialog opens, so the operator knows before
    // pressing Import.
    QString refusal() const;

    void setUnitId(const QString& v) { m_unitId = v; }
    // Focus leaves the unit ID: it is upper-cased.
    void leaveUnitId();
    void setStationName(const QString& v) { m_stationName = v; }
    void setComPort(const QString& port) { m_comPort = port; }
    // The site type list's entry (-1: none). A .KPX file starts at "Kepra",
    // a .ETT file at "4850".
    int siteType() const { return m_siteType; }
    void setSiteType(int index) { m_siteType = index; }

    // Fields marked red by the last check.
    bool stationNameInvalid() const { return m_stationRed; }
    bool unitIdInvalid() const { return m_unitRed; }
    bool siteTypeInvalid() const { return m_siteRed; }

    // The Import button. Returns the dialog's state afterwards: Open after an
    // error (the operator may try again), Cancelled when the question was
    // answered No, Imported when the import ran. While it runs, the status
    // panel names the step under way; when it is done, the steps that failed
    // and then the errors of the further data stores (`broadcast`'s
    // warnings) are shown in error boxes, then the reader's requests to verify
    // ("Please verify sensor decoding parameters. ") in information boxes.
    Result import(IQVSetupCom& server, IStoreBroadcast& broadcast = NoStoreBroadcast());
    // The Cancel button.
    Result cancel();

    // After an import: what the tree shows, from what was actually stored.
    bool existingStation() const { return m_existing; }
    const QStringList& storedSensors() const { return m_report.storedSensors; }
    const ApplyReport& report() const { return m_report; }

private:
    ImportPrompts& m_prompts;
    ImportSource m_source;
    bool m_ready = false;
    QString m_unitId;
    QString m_stationName;
    QString m_comPort;
    int m_siteType = -1;
    bool m_stationRed = false, m_unitRed = false, m_siteRed = false;
    bool m_existing = false;
    ApplyReport m_report;
};

} // namespace qv

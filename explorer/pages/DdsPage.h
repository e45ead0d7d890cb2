#pragma once
// The DDS page ("QV DDS"): the DDS client's servers (address, port, user,
// password), its schedule, raw files and the message types it fetches.
//
// The message types are a text of letters, one per selected type, written
// in the fixed order G ? W A D T U M N; an empty text means every type
// ("Default (All)"). Passwords are kept as typed (the DDS client reads
// them) and shown as passwords.

#include "explorer/pages/AppPage.h"

namespace qv {

class DdsPage : public AppPage {
    Q_OBJECT
public:
    DdsPage(PageContext ctx, AppPageContext actx, QObject* parent = nullptr);

    void LoadDdsPage(bool paste = false);
    bool SaveDdsPage(bool intoCopy = false);
    // "Default (All)" was clicked.
    void chkDDSDefaultMsgClick();

    // The message type boxes in letter order, and their letters.
    static QStringList messageBoxes();
    static QString messageLetters();
    // The password edits (shown as passwords).
    static QStringList passwordFields();

    bool RestoreParams() override;
    QString runProgramField() const override { return QStringLiteral("edtDDSRun"); }
    void SetupChanged(const QString& name) override;

protected:
    bool savePage(bool intoCopy) override { return SaveDdsPage(intoCopy); }

private:
    bool readPort(const QString& name, qint32& out);
};

} // namespace qv

#pragma once
// The "COM Port" page: one port of the RTU server or the link server, or the
// Mux port (the ground-station receiver's port). The type, Mux type and
// protocol rules decide what is usable; the save checks every field, the
// port's name against the other ports and the Mux port, and only then
// renames the port, writes its record and puts its name in the one port
// list its protocol belongs to (the link server's for SMS, CellNode and
// IridiumNode, the RTU server's otherwise). The lists and the Mux setup are
// read from the server right before they change and only their changed keys
// are written, so another desktop's change is never written over.
//
// Controls are fields under the names the widgets use (lbxCOMPort, lbxBaud,
// cbxComProtocol, edtRXTimeout, ...; see PortPage.cpp for the groups).

#include "explorer/PageModel.h"
#include "setup/Records.h"

#include <functional>

namespace qv {

// Copy Params / Paste Params of a port page.
struct PortCopy {
    bool present = false;
    bool mux = false;
    QString typeText; // as lblCOMType showed it
    TComSetup com;
    TMuxSetup muxSetup;
};

// What the tree node of a saved port shows.
struct PortNodeUpdate {
    QString oldName;
    QString name;
    QString itemType; // the lblCOMType text
    QString baudRate;
    qint32 dateModified = 0;
    bool mux = false;
    int iconIndex = 0; // position in "None,Direct,Radio,Modem,Virtual,DDRGS,DRGS,SMS Modem"
};

struct PortPageContext {
    const TGeneralSetup* general = nullptr;
    // The machine's serial ports (the port list).
    QStringList serialPorts;
    // The type chosen in the port type dialog for a new port ("New COM").
    QString newType;
    QString homeDir;
    PortCopy* copy = nullptr;
    // The Mux page's flag: demodulator settings were changed and not yet sent.
    bool* demodChanged = nullptr;
    // The port type dialog (caption "Change COM Port Type"): `type` goes in
    // as the current type and comes back as the chosen one. False on Cancel.
    std::function<bool(QString& type)> askComType;
    // Updates the port's tree node; false when that failed.
    std::function<bool(const PortNodeUpdate&)> refreshNode;
    // A save changed the server's port lists or Mux setup: the fresh values.
    std::function<void(const QString& rtuPorts, const QString& linkPorts, const TMuxSetup& mux)>
        portsSaved;
};

class PortPage : public PageModel {
    Q_OBJECT
public:
    PortPage(PageContext ctx, PortPageContext pctx, QObject* parent = nullptr);
    ~PortPage() override;

    PortPageContext& portContext() { return m_pctx; }

    // Opens a port: `name` is a stored port's name or "New COM" for a new
    // one (its type is PortPageContext::newType). With `paste`, the copied
    // record replaces the one read (Error 922 when the types differ).
    void LoadPortPage(const QString& name, bool paste = false);
    // Checks the page and saves it (or, with `intoCopy`, copies it).
    bool SavePortPage(bool intoCopy = false);
    // The "***" button: the port type dialog, then the new type on the page
    // (saved with the page).
    bool btnComTypeClick();

    bool isMux() const { return m_mux; }
    // The type the page shows (lblCOMType).
    QString typeText() const;
    const TComSetup& record() const { return m_rec; }
    const TMuxSetup& muxSetup() const { return m_muxRec; }
    const QString& loadedName() const { return m_loadedName; }

    void SetupChanged(const QString& name) override;

    // Lists shown by the page.
    static QStringList TypeNames();      // "Not Used", "Direct", ... "SMS Modem"
    static QStringList BaudRates();
    static QStringList ProtocolItems();  // "SSP" ... "IridiumNode"
    static QString NewPortName() { return QStringLiteral("New COM"); }
    static QString DemodNotice();
    // Icon position of a type text in "None,Direct,Radio,Modem,Virtual,DDRGS,DRGS,SMS Modem".
    static int IconIndex(const QString& typeText);

protected:
    bool savePage(bool intoCopy) override { return SavePortPage(intoCopy); }
    void applyRules() override;

private:
    void buildFields();
    void fillPort(const TComSetup& rec);
    void fillMux(const TMuxSetup& mux, const QString& typeText, bool isNew);
    void applyTypeRule();
    void applyMuxTypeRule();
    void applyProtocolRule();
    void applyIpProtocolRule();
    int portType() const;    // position in the port type table, -1 none
    int muxType() const;     // 1 to 3, 0 none
    bool isNewPort() const;
    QString serverList(const QString& keyPath) const;
    void selectPortName(const QString& name);
    void setBaud(qint32 baud);
    bool readMs(const QString& name, qint32& out);
    bool readCount(const QString& name, quint16& out);
    bool readIpPort(const QString& name, QString& out);
    bool nameTaken(const QString& name, const QString& rtu, const QString& link,
                   const TMuxSetup& mux) const;
    bool savePort(bool intoCopy, const QString& name, bool valid);
    bool saveMux(bool intoCopy, const QString& name, bool valid);
    void updateNode(const QString& oldName, const QString& name);

    PortPageContext m_pctx;
    TComSetup m_rec;
    TMuxSetup m_muxRec;
    QString m_loadedName;
    bool m_mux = false;
};

class ExplorerTree;

// The explorer's part of a port save: the port's node (found under "COM
// Ports" by its old name, else its name) takes the name, the type shown, the
// baud rate, the modification time and the icon of its type; the protocol
// comes from the server's summary row. Wire it as PortPageContext::refreshNode.
bool RefreshPortNode(ExplorerTree& tree, const PortNodeUpdate& update);

} // namespace qv

#pragma once
// The station page: one station's record on its property page, with the
// enabling rules of the System Init choices, the site type and the ports'
// protocols, the logging order group, the checks of its save (numbers,
// times, ranges, identifiers that another station already uses) and the
// save itself (data stores, general station list, station record, tree node).
//
// Controls are fields of the page model under the names the widgets use
// (edtUnitId, cbxSiteType, ...; see StationPage.cpp for the full list and
// the groups they sit in).

#include "explorer/PageModel.h"
#include "setup/Records.h"

#include <QHash>
#include <QMap>
#include <functional>
#include <optional>

namespace qv {

class ExplorerTree;

// Copy Params / Paste Params: the station record and the general setup as
// they were copied.
struct StationCopy {
    bool present = false;
    TStationSetup station;
    TGeneralSetup general;
};

// What the tree node of a saved station shows (step "update the tree node").
struct StationNodeUpdate {
    QString oldName;    // the name the node had
    QString name;       // the name it has now
    QString itemType;   // the site type text
    QString connection; // the primary port
    qint32 dateModified = 0;
    bool enabled = true;
    int siteTypeIndex = 0; // SiteType of the record
};

struct StationPageContext {
    // The general setup the desktop holds. The save re-reads it from the
    // server before it writes it, and leaves the fresh copy here.
    TGeneralSetup* general = nullptr;
    // Port names of the RTU server and of the link server (comma lists).
    QString rtuPorts;
    QString linkPorts;
    // A data store group exists.
    bool hasDataStoreGroups = false;
    // The home directory (defaults built from it end in "/").
    QString homeDir;
    // Copy Params / Paste Params storage; null: copying is not offered.
    StationCopy* copy = nullptr;
    // The explorer's station names; null when there is no explorer.
    QStringList* stationNames = nullptr;
    // Updates the station's tree node; false when that failed.
    std::function<bool(const StationNodeUpdate&)> refreshNode;
};

class StationPage : public PageModel {
    Q_OBJECT
public:
    StationPage(PageContext ctx, StationPageContext sctx, QObject* parent = nullptr);
    ~StationPage() override;

    StationPageContext& stationContext() { return m_sctx; }

    // Opens a station: reads the record (defaults when it cannot be read),
    // fills every control, the port lists and the logging order, applies the
    // rules. Modified is clear afterwards. With `paste`, the copied record
    // and general setup replace the ones read.
    void LoadStationPage(const QString& name, bool paste = false);
    // Validates the page into the record and saves it (or, with `intoCopy`,
    // copies it). True when the page was valid and written.
    bool SaveStationPage(bool intoCopy = false);

    // The record as last loaded or saved.
    const TStationSetup& record() const { return m_rec; }
    // The name the page was opened with (the node's record).
    const QString& loadedName() const { return m_loadedName; }
    // Status bar panel 1: the template the station uses, or empty.
    const QString& templateName() const { return m_templateName; }
    // The ports' protocols of the shown station: bit (1 << position) per
    // position in "SSP,MODBUS,SMS,CELLNODE,IRIDIUMNODE".
    quint32 protocolsInUse() const { return m_protocols; }

    // ---- Site type, ports, System Init ----
    // The site type rule (cbxSiteTypeChange); `byOperator` also sets the
    // always-in-protocol flag for the types that need it.
    void ApplySiteTypeRules(bool byOperator);
    void ApplySystemInitRules();
    void ApplyPortRules();

    // ---- Logging order group ----
    // The context menu was opened on the logging order group: Save, Add and
    // Delete act on the logging order.
    void setLoggingOrderContext(bool onGroup) { m_loggingContext = onGroup; }
    bool loggingOrderContext() const { return m_loggingContext; }
    // cbxLoggingOrderChange.
    void selectLoggingId(int index);
    // Add on the logging order group. True when an ID was added or selected.
    bool AddLoggingId();
    // Delete on the logging order group: the selected logging ID.
    bool DeleteLoggingId();
    // Save on the logging order group, and step 4 of the station save.
    bool SaveLoggingOrder();
    // "Refresh Sensor list": the station's full sensor list.
    void RefreshSensors();
    // Up and down buttons: moves the selected sensor.
    void MoveSensor(int delta);
    // "Delete Sensor": removes the selected sensor from the order.
    void RemoveSensorFromOrder();
    // The logging IDs shown and their sensor lists.
    QStringList loggingIds() const { return items(QStringLiteral("cbxLoggingOrder")); }

    void ControlExit(const QString& name) override;
    void SetupChanged(const QString& name) override;

    // Texts of the page's questions, for the widgets and tests.
    static QString UnitBlankQuestion();
    static QString DeviceBlankQuestion();
    static QString SmsBlankQuestion();
    static QString ImeiBlankQuestion();
    static QString SatelliteBlankQuestion();
    static QString NotEnabledQuestion();
    // Site types by 0-based position in cbxSiteType.
    static QStringList SiteTypeItems();
    static QStringList TimeZoneItems();

protected:
    bool savePage(bool intoCopy) override { return SaveStationPage(intoCopy); }
    void applyRules() override;
    bool saveSpecial(bool& result) override;

private:
    struct PortInfo {
        int type = 0;     // position in "DIRECT,RADIO,MODEM,VIRTUAL,SMS MODEM,SOCKET"
        int protocol = 1; // position in "SSP,MODBUS,SMS,CELLNODE,IRIDIUMNODE"
        qint32 rxTimeoutMs = 0;
        qint32 txTimeoutMs = 0;
    };

    void buildFields();
    void fillControls(const TStationSetup& rec);
    void fillPortLists(const TStationSetup& rec);
    void fillTimeouts(const TStationSetup& rec);
    void loadLoggingOrder();
    const PortInfo& portInfo(const QString& port);
    QString primaryPort() const;
    QString secondaryPort() const;
    bool portSelected(const QString& port) const;
    int siteTypeIndex() const; // 0-based position in cbxSiteType, -1 none
    bool hasProtocol(int position) const { return m_protocols & (1u << position); }
    bool rightsForLogging() const;
    void applyCheckRules();

    // Save helpers.
    bool readFloatRange(const QString& name, float& out, double lo, double hi);
    // The station that holds `id` in an index section, or empty.
    QString indexOwner(const QString& section, const QString& id);
    bool ownedByThisStation(const QString& owner, const QString& name) const;
    bool writeStation(const QString& name, bool rename);

    StationPageContext m_sctx;
    TStationSetup m_rec;
    QString m_loadedName;
    QString m_templateName;
    quint32 m_protocols = 0;
    quint32 m_portTypes = 0;
    bool m_loggingContext = false;
    QMap<QString, QString> m_loggingLists; // logging ID -> sensor list ("%P")
    QHash<QString, PortInfo> m_portCache;  // by upper-case port name
    QString m_shownPort[2];                // the ports the timeout edits follow
};

// The explorer's part of a station save: the station's node (found under
// "Stations" by its old name) takes the new name and the server's summary
// row (site type, connection, modification time, enabled), its icon follows
// the site type, and its sensor nodes take the station's name and icon. A
// station without a node gets none. False when the summary cannot be read.
// Wire it as StationPageContext::refreshNode.
bool RefreshStationNode(ExplorerTree& tree, const StationNodeUpdate& update);

} // namespace qv

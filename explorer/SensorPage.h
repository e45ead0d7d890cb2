#pragma once
// The sensor page: one sensor of one station on its property page (three
// inner pages: general and decoding, alarms, coefficients and references),
// with the MODBUS register rules, the raw-list check, the alarm intervals
// entered as days plus a time of day, and the save (data stores, the sensor
// record, the station's sensor list, the tree node).
//
// The decoding group on page 1 edits the sensor's chain of decoding schemes
// for one message source: scheme 1 has the sensor name as its key, scheme n
// the key sensor + "-" + (n - 1), and each scheme names the next through its
// "More" value ("topic:station:key").
//
// Controls are fields of the page model under the names the widgets use
// (edtSensor, cbxRightDigits, ...; see SensorPage.cpp for the full list).

#include "explorer/PageModel.h"
#include "setup/Records.h"

#include <functional>

namespace qv {

// Copy Params / Paste Params of a sensor: the record and the shown scheme.
struct SensorCopy {
    bool present = false;
    TSensorSetup sensor;
    bool schemePresent = false;
    TSensorDecodeSetup scheme;
};

struct SensorPageContext {
    // The System Init choices (satellite, link, MODBUS ...); null: none.
    const TGeneralSetup* general = nullptr;
    // The primary data store type (8 HDB, 9 InSQL show the site data-type ID).
    int storeType = 0;
    // Copy Params / Paste Params storage; null: copying is not offered.
    SensorCopy* copy = nullptr;
    // A saved sensor was renamed: its node (under the station) takes the new caption.
    std::function<void(const QString& station, const QString& oldName, const QString& newName)>
        renameNode;
    // A sensor was saved: its node (found by the caption it had) shows the
    // name and the enabled state.
    std::function<void(const QString& station, const QString& oldCaption, const QString& sensor,
                       bool enabled)>
        sensorSaved;
    // A sensor of a template station was saved: its change goes on to the
    // stations that follow the template (the result becomes the save's).
    std::function<bool(const QString& templ, const QString& sensor)> spreadTemplateSensor;
    // A sensor of a template station was renamed: the followers' copies
    // under the old name follow it (the result becomes the save's).
    std::function<bool(const QString& templ, const QString& from, const QString& to)> renameTemplateSensor;
};

class ExplorerTree;

class SensorPage : public PageModel {
    Q_OBJECT
public:
    SensorPage(PageContext ctx, SensorPageContext sctx, QObject* parent = nullptr);
    ~SensorPage() override;

    SensorPageContext& sensorContext() { return m_sctx; }

    // Opens a sensor of a station. With `paste`, the copied record (and
    // scheme) replaces the one read. Modified is clear afterwards.
    void LoadSensorPage(const QString& station, const QString& sensor, bool paste = false);
    // Validates and saves (or, with `intoCopy`, copies). True when the
    // sensor was valid and written.
    bool SaveSensorPage(bool intoCopy = false);

    const TSensorSetup& record() const { return m_rec; }
    const TStationSetup& station() const { return m_station; }
    QString stationName() const { return m_stationName; }
    // The sensor name the page was opened with (the node's caption).
    QString loadedName() const { return m_loadedName; }
    // Status bar panel 1: the template reference as station.sensor, or empty.
    QString templateReference() const { return m_templateRef; }
    quint32 protocolsInUse() const { return m_protocols; }

    // ---- Sensor rules ----
    void RegisterTypeClick();   // cbxMBRegisterTypeClick
    void BaseRegisterExit();    // edtMBBaseRegisterExit
    void IsTextClick();         // chkIsTextClick
    void RtuTagnameEnter();     // edtRTUTagnameEnter
    // The day spin buttons: `edit` is edtNoChangeInterval, edtAverageInterval
    // or edtEnhancedAlarmInterval; `delta` +1 (up) or -1 (down).
    void StepDays(const QString& edit, int delta);

    // ---- Decoding schemes ----
    static QStringList SourceItems();   // "NONE", "GOESTimed", ...
    static QStringList FormatItems();   // "6BIT" ... "6BITD"
    // The key of scheme `n` (1-based) of a sensor.
    static QString SchemeKey(const QString& sensor, int n);
    QString source() const { return currentText(QStringLiteral("cbxSensorSource")); }
    int schemeCurrent() const { return m_schemeCurrent; }
    int schemeCount() const { return m_schemeCount; }
    const TSensorDecodeSetup& scheme() const { return m_scheme; }
    // The scheme's fields were edited since it was shown or saved.
    bool schemeModified() const { return m_schemeDirty; }
    // cbxSensorSourceChange: asks before unsaved edits are dropped. False when
    // the change was refused (the old source stays).
    bool ChangeSource(const QString& source);
    void LoadDecodeSchemes();
    void NextScheme();
    void PreviousScheme();
    bool AddDecodeScheme();
    // "Save Decoding".
    bool SaveDecodingScheme();
    bool SaveDecodeScheme(bool intoCopy = false);
    bool DeleteDecodeScheme();
    // Server event 9: a scheme changed elsewhere; the shown one is read again.
    void ReloadDecodeScheme(const QString& topic, const QString& station, const QString& key);
    // The decoding group has the focus: Delete removes the scheme.
    void setDecodingFocused(bool focused) { m_decodingFocused = focused; }
    bool decodingFocused() const { return m_decodingFocused; }

    void ControlExit(const QString& name) override;
    void SetupChanged(const QString& name) override;

    static QString NotEnabledQuestion();
    // The sensor's station stands in the template list.
    bool stationIsTemplate() const;
    static QString SchemeModifiedQuestion();

protected:
    bool savePage(bool intoCopy) override { return SaveSensorPage(intoCopy); }
    void applyRules() override;

private:
    void buildFields();
    void fillControls(const TSensorSetup& r);
    void showScheme(const TSensorDecodeSetup& rec);
    void readScheme(int n);
    void ApplyFormatRule();
    void applyFixedFormat(TSensorDecodeSetup& rec) const;
    void updateSchemeButtons();
    // Next (+1) or previous (-1) scheme of the chain, after the save question.
    void stepScheme(int delta);
    void setDecodeEnabled(bool enabled);
    // The keys of the stored chain, following "More" from scheme 1; stops at
    // an empty or "ERROR" value, a repeated key or the cap.
    QStringList chainKeys(const QString& topic, const QString& sensor) const;
    bool askSaveScheme();
    bool decodeApplies() const;
    bool mayWrite() const { return !m_ctx.readOnly && m_ctx.mayEdit; }
    QString schemeSensor() const; // the saved sensor name the scheme keys use
    bool readDays(const QString& days, const QString& time, qint32& out);
    bool checkRawList(const QString& list, bool isText, const QString& sensor);
    bool renameSensor(const QString& oldName, const QString& newName);

    SensorPageContext m_sctx;
    TSensorSetup m_rec;
    TStationSetup m_station;
    QString m_stationName;
    QString m_loadedName;
    QString m_templateRef;
    quint32 m_protocols = 0;
    // Decoding.
    TSensorDecodeSetup m_scheme;
    int m_schemeCurrent = 1;
    int m_schemeCount = 1;
    bool m_schemeDirty = false;
    bool m_schemeNew = false;
    bool m_decodingFocused = false;
    QString m_sourceShown = QStringLiteral("NONE");
};

// The explorer's part of a sensor save: the sensor node under its station
// (found by the caption it had) takes the new caption, and its icon follows
// the sensor's and the station's enabled state. Wire it as
// SensorPageContext::sensorSaved. False when there is no such node.
bool UpdateSensorNode(ExplorerTree& tree, const QString& station, const QString& oldCaption,
                      const QString& sensor, bool enabled);

} // namespace qv

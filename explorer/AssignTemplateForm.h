#pragma once
// The template dialog without widgets ("Assign Template"): the list of the
// station templates, then the sensor templates ("station.sensor"), with the
// given template selected. Choosing an entry of the wrong kind for the mode
// (a sensor template for a station, mode 0; a station template for a
// sensor, mode 1) is refused with Error 966 or 967, and from then on OK does
// nothing until the dialog is opened again; Cancel still closes it.
//
// The widget (app/) forwards every change of the selection, by mouse or by
// keyboard, to select(), and the buttons to ok() and cancel().

#include "explorer/Seams.h"

#include <QString>
#include <QStringList>

namespace qv {

class TfmAssignTemplate {
public:
    enum Mode { StationMode = 0, SensorMode = 1 };
    enum class Result { Open, Ok, Cancel };

    // `templates` and `sensorTemplates` are the comma lists of the general
    // setup (DefaultStations, DefaultSensors).
    TfmAssignTemplate(const QString& templates, const QString& sensorTemplates,
                      const QString& current, Mode mode, IOperatorUi* ui);

    QString caption() const { return QStringLiteral("Assign Template"); }
    const QStringList& entries() const { return m_entries; }
    int selected() const { return m_selected; }
    bool okAllowed() const { return m_okAllowed; }
    Result result() const { return m_result; }
    // The entry OK stored (the template-name variable).
    const QString& chosen() const { return m_chosen; }

    // The selection moved to `row` (-1: none). Checks the entry's kind.
    void select(int row);
    // OK: stores the selection and closes, unless OK was refused or nothing
    // is selected (then nothing happens). True when the dialog closed.
    bool ok();
    void cancel();

    static bool IsSensorTemplate(const QString& entry) { return entry.contains(QLatin1Char('.')); }

private:
    QStringList m_entries;
    int m_selected = -1;
    bool m_okAllowed = true;
    Mode m_mode;
    IOperatorUi* m_ui;
    Result m_result = Result::Open;
    QString m_chosen;
};

} // namespace qv

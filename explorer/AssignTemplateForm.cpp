/*
 * Holds the template dialog's state without widgets. The constructor joins both comma lists into
 * one entry list, skipping empty items, and preselects the current template: an exact match first,
 * then a KeyEquals match. select() records the row and, when the entry's kind does not fit the
 * mode, shows the refusal and turns OK off. ok() copies the selected entry into the chosen name
 * only while OK is still allowed.
 */
#include "explorer/AssignTemplateForm.h"

#include "explorer/ExplorerTree.h"
#include "setup/Record.h"
#include "util/Messages.h"

namespace qv {

TfmAssignTemplate::TfmAssignTemplate(const QString& templates, const QString& sensorTemplates,
                                     const QString& current, Mode mode, IOperatorUi* ui)
    : m_mode(mode), m_ui(ui) {
    for (const QString& list : {templates, sensorTemplates}) {
        for (const QString& e : SplitCommaList(list)) {
            if (!e.isEmpty())
                m_entries << e;
        }
    }
    const QString want = current.trimmed();
    if (!want.isEmpty()) {
        for (int i = 0; i < m_entries.size(); ++i) {
            if (m_entries.at(i) == want) {
                m_selected = i;
                break;
            }
        }
        // The station record may spell the name in another case.
        for (int i = 0; m_selected < 0 && i < m_entries.size(); ++i) {
            if (KeyEquals(m_entries.at(i), want))
                m_selected = i;
        }
    }
}

void TfmAssignTemplate::select(int row) {
    // A row outside 0..size()-1 clears the selection. Neither a cleared selection nor a later
    // right-kind entry turns OK back on, so one refusal lasts.
    m_selected = row >= 0 && row < m_entries.size() ? row : -1;
    if (m_selected < 0)
        return;
    const bool sensor = IsSensorTemplate(m_entries.at(m_selected));
    int refused = 0;
    if (m_mode == StationMode && sensor)
        refused = 966;
    else if (m_mode == SensorMode && !sensor)
        refused = 967;
    if (!refused)
        return;
    m_okAllowed = false;
    if (m_ui)
        m_ui->error(Message(refused));
}

bool TfmAssignTemplate::ok() {
    if (!m_okAllowed || m_selected < 0)
        return false;
    m_chosen = m_entries.at(m_selected);
    m_result = Result::Ok;
    return true;
}

void TfmAssignTemplate::cancel() { m_result = Result::Cancel; }

} // namespace qv

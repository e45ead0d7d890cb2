/*
 * Builds one form sheet for an application page from its model's field list and keeps it bound to
 * the model. Fields are laid out in the order fieldNames returns them. Each control comes from
 * addControl and is wired through the bind override here: Browse buttons go to the model's
 * choosers, other buttons to pressButton, and lists and line edits get extra handling. An edit
 * directly followed by a button field shares one row with it. After the first refreshAll, a
 * read-only page disables its sheet contents, and applyBrowseState sets the Browse buttons'
 * enabling and tool tip from the model.
 */
#include "app/AppPageWidget.h"

#include "explorer/pages/MuxPage.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>

namespace qv {

namespace {

// Caption text for each field, keyed by the field name as the model reports it, so a key must
// match that name exactly as spelled (for example etdPelorRawFile). An empty caption, as for
// lblRawCopy, gives the row no label text.
constexpr CaptionEntry kCaptions[] = {
    // RTU server.
    {u"edtMasterID", u"Master ID:"},
    {u"edtListenID", u"Listen ID(s):"},
    {u"edtRTURun", u"Run at startup:"},
    {u"edtAutoPoll", u"Auto poll (seconds):"},
    {u"edtAutoUpdate", u"Auto update (seconds):"},
    {u"valedtRTURePollLimit", u"Re-poll limit:"},
    {u"edtPacketSize", u"SSP packet size:"},
    {u"edtMBPacketSize", u"MODBUS packet size:"},
    {u"chkListenUpdate", u"Update on listen"},
    {u"chkRtuSaveItems", u"Save items"},
    {u"chkFinishPollBeforeReInit", u"Finish polling before re-initializing"},
    {u"chkRtuStoreQuality", u"Store quality records"},
    {u"edtRTUQualityPath", u"Quality log folder:"},
    {u"edtSetupPath", u"Setup file folder:"},
    {u"edtTablePath", u"Table folder:"},
    // Link server.
    {u"edtPelorRun", u"Run at startup:"},
    {u"edtPelorRawPath", u"Raw data folder:"},
    {u"etdPelorRawFile", u"Raw file name format:"},
    // Decoder.
    {u"edtAutoDecodePath", u"Auto Decode Path:"},
    {u"valedtDecodeBaseTime", u"Decode Base Time:"},
    {u"valedtDecodeInterval", u"Decode Interval:"},
    {u"edtDecoderRun", u"Run:"},
    {u"edtDecoderClients", u"Clients:"},
    {u"chkStoreQuality", u"Store Quality:"},
    {u"edtQualityPath", u"Quality File Path:"},
    {u"edtQualityFile", u"Quality File:"},
    {u"chkDecodeSaveItems", u"Save real-time data items:"},
    {u"chkGMTToLocal", u"Decode to Local Time:"},
    {u"chkCustomGMT", u"Custom GMT Offset:"},
    {u"edtGMT", u"GMT/UTC (Hours):"},
    {u"edtDecoderTablePath", u"Table Path:"},
    {u"ChannelListBox", u"Channel Settings"},
    {u"ChannelEdit", u"Channel:"},
    {u"FormatComboBox", u"Format:"},
    {u"btnChannelAdd", u"Add"},
    {u"btnChannelDelete", u"Delete"},
    {u"btnChannelUpdate", u"Update"},
    {u"btnAutoDecodePath", u"Browse..."},
    {u"btnQualityPath", u"Browse..."},
    {u"btnDecoderTablePath", u"Browse..."},
    {u"btnDecoderRunBrowse", u"Browse..."},
    // Mux.
    {u"lblDDRGSType", u"DDRGS Type:"},
    {u"lblPort", u"Port:"},
    {u"lblBaud", u"Baud Rate:"},
    {u"edtMuxRun", u"Run:"},
    {u"edtMuxRawPath", u"Raw Path:"},
    {u"edtMuxRawFile", u"Raw File:"},
    {u"chkListenMode", u"Listen Mode Only"},
    {u"edtTimeOffset", u"DDRGS Time Offset (hrs):"},
    {u"edtMuxIPAdd", u"IP Address:"},
    {u"sedtRawCopy", u"Raw File Copies:"},
    {u"lblRawCopy", u""},
    {u"chkAddETX", u"Add ETX as EOM:"},
    {u"chkMuxSaveItems", u"Save real-time data items:"},
    {u"chkNoHdr", u"No NESDIS Header"},
    {u"chkForceTime", u"Force Time Sync:"},
    {u"DemodListBox", u"Mux Demod Settings"},
    {u"DemodEdit", u"Demod:"},
    {u"MuxChannelEdit", u"Channel:"},
    {u"LocationComboBox", u"Location:"},
    {u"BaudComboBox", u"Baud:"},
    {u"ThresholdEdit", u"Threshold:"},
    {u"MuxFormatComboBox", u"Format:"},
    {u"btnAddDemod", u"&Add"},
    {u"btnDeleteDemod", u"&Delete"},
    {u"btnUpdateDemod", u"&Update"},
    {u"btnMuxRunBrowse", u"Browse..."},
    {u"btnMuxRawPath", u"Browse..."},
    // DDS.
    {u"edtDDSRun", u"Run:"},
    {u"edtDDSIPAddr1", u"Server 1 address:"},
    {u"edtDDSPort1", u"Server 1 port:"},
    {u"edtDDSUsername1", u"Server 1 user name:"},
    {u"edtDDSPassword1", u"Server 1 password:"},
    {u"edtDDSIPAddr2", u"Server 2 address:"},
    {u"edtDDSPort2", u"Server 2 port:"},
    {u"edtDDSUsername2", u"Server 2 user name:"},
    {u"edtDDSPassword2", u"Server 2 password:"},
    {u"edtDDSIPAddr3", u"Server 3 address:"},
    {u"edtDDSPort3", u"Server 3 port:"},
    {u"edtDDSUsername3", u"Server 3 user name:"},
    {u"edtDDSPassword3", u"Server 3 password:"},
    {u"edtDDSRetries", u"Retries:"},
    {u"edtDDSRetryWait", u"Retry wait (seconds):"},
    {u"valedtDDSBaseTime", u"Base Time:"},
    {u"valedtDDSInterval", u"Interval:"},
    {u"edtDDSGMT", u"GMT/UTC (Hours):"},
    {u"edtDDSRawPath", u"Raw Path:"},
    {u"edtDDSRawFile", u"Raw File:"},
    {u"valedtDDSLastDownload", u"Last Download:"},
    {u"chkDDSNoDAPSHdr", u"No NESDIS Header"},
    {u"chkDDSDefaultMsg", u"Default (All)"},
    {u"chkDDSGoodMsg", u"G (Good)"},
    {u"chkDDSParityErrors", u"? (ParityErrors)"},
    {u"chkDDSWrongChannelMsg", u"W (Wrong Channel)"},
    {u"chkDDSAddressError", u"A (Address Errors)"},
    {u"chkDDSMultipleMsg", u"D (Multilple Channels)"},
    {u"chkDDSTimeError", u"T (Time Error)"},
    {u"chkDDSUnexpectedMsg", u"U (Unexpected)"},
    {u"chkDDSMissingMsg", u"M (Missing)"},
    {u"chkDDSPDTMsg", u"N (PDT incomplete)"},
    {u"btnDDSRunBrowse", u"Browse..."},
    {u"btnDDSRawPath", u"Browse..."},
    // Buttons.
    {u"btnRTURunBrowse", u"Browse..."},
    {u"btnSetupPathBrowse", u"Browse..."},
    {u"btnTablePathBrowse", u"Browse..."},
    {u"btnRTUQualityPathBrowse", u"Browse..."},
    {u"btnPelorRunBrowse", u"Browse..."},
    {u"btnPelorRawPathBrowse", u"Browse..."},
};

} // namespace

AppPageWidget::AppPageWidget(AppPage* model, const QString& objectName, bool readOnly, QWidget* parent)
    : PageWidget(model, kCaptions, parent), m_model(model), m_readOnly(readOnly) {
    setObjectName(objectName);
    // One page is asked for and its single form is used. The form's parent widget is the sheet
    // that parents every control.
    QFormLayout* form = buildPages(1).first();
    QWidget* sheet = form->parentWidget();
    const QStringList names = m_model->fieldNames();
    // An index loop, so that a button already placed beside its edit can be skipped with ++i.
    for (qsizetype i = 0; i < names.size(); ++i) {
        const PageField& f = m_model->field(names[i]);
        QWidget* w = addControl(f, sheet);
        // An edit followed by its Browse button shares its row.
        const QString next = names.value(i + 1);
        // Pairing example: if fieldNames gives an edit X and then a button Y, one row is made with
        // X's caption, X stretched (factor 1) and Y at its natural width. A button after a
        // non-edit field gets its own row.
        if (f.kind == FieldKind::Edit && !next.isEmpty() &&
            m_model->field(next).kind == FieldKind::Button) {
            auto* row = new QWidget(sheet);
            auto* box = new QHBoxLayout(row);
            // Zero margins keep the paired row aligned with the single-control rows in the form.
            box->setContentsMargins(0, 0, 0, 0);
            box->addWidget(w, 1);
            box->addWidget(addControl(m_model->field(next), row));
            form->addRow(captionOf(f.name), row);
            // The button was consumed into this row, so it must not be added again as its own row.
            ++i;
            continue;
        }
        addRow(form, f, w);
    }
    // The model can ask for a field to take the focus; a name with no control is ignored.
    connect(m_model, &AppPage::fieldFocusRequested, this, [this](const QString& name) {
        if (QWidget* w = control(name))
            w->setFocus();
    });
    refreshAll();
    // Only the widget inside each scroll area is disabled, so the scroll bars still work on a
    // read-only page.
    if (m_readOnly)
        for (QScrollArea* s : findChildren<QScrollArea*>())
            if (s->widget())
                s->widget()->setEnabled(false);
    // Runs after the read-only step and itself keeps every Browse button off when m_readOnly is
    // set.
    applyBrowseState();
}

// Buttons are wired here and never reach PageWidget::bind; every other control is bound by the
// base class first and then adjusted.
void AppPageWidget::bind(const PageField& f, QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        // The name is copied so that the lambdas below do not depend on the lifetime of f.
        const QString name = f.name;
        if (name == m_model->runBrowseButton()) {
            connect(b, &QPushButton::clicked, this, [this] { m_model->BrowseRunProgram(); });
        } else if (const int tag = m_model->browseTag(name); tag > 0) {
            connect(b, &QPushButton::clicked, this, [this, tag] { m_model->BrowseFilePath(tag); });
        } else {
            connect(b, &QPushButton::clicked, this, [this, name] { m_model->pressButton(name); });
        }
        return;
    }
    PageWidget::bind(f, w);
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        // Fixed-width rows; a click (or a move with the keys) fills the editor.
        l->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        const QString name = f.name;
        // updating() filters out row changes made while the widget refreshes itself from the
        // model, so only user moves reach rowClicked.
        connect(l, &QListWidget::currentRowChanged, this, [this, name](int) {
            if (!updating())
                m_model->rowClicked(name);
        });
        // Multi-selection applies only to the Mux page's DemodListBox; every other list keeps the
        // selection mode set by the base bind.
        if (auto* mux = qobject_cast<MuxPage*>(m_model); mux && name == QLatin1String("DemodListBox")) {
            // Several demodulators may be selected (Update then refuses).
            l->setSelectionMode(QAbstractItemView::ExtendedSelection);
            connect(l, &QListWidget::itemSelectionChanged, this, [this, l, mux] {
                if (updating())
                    return;
                QList<int> rows;
                // Rows are passed in the selection model's order; they are not sorted here.
                for (const QModelIndex& i : l->selectionModel()->selectedRows())
                    rows.append(i.row());
                mux->selectDemodRows(rows);
            });
        }
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // The prefix match covers edtDDSPassword1, 2 and 3.
        if (f.name.startsWith(QLatin1String("edtDDSPassword")))
            e->setEchoMode(QLineEdit::Password);
    }
}

// Covers the model's browse buttons plus its run-program Browse button. A button is enabled only
// when the model allows browsing and the page is not read-only. The hint is set as the tool tip
// whether or not the button is enabled. Names with no control are skipped.
void AppPageWidget::applyBrowseState() {
    QStringList buttons = m_model->browseButtons();
    buttons.append(m_model->runBrowseButton());
    const bool on = m_model->browseEnabled();
    const QString hint = m_model->browseHint();
    for (const QString& name : buttons)
        if (QWidget* b = control(name)) {
            b->setEnabled(on && !m_readOnly);
            b->setToolTip(hint);
        }
}

} // namespace qv

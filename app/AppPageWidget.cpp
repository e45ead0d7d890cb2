#include "app/AppPageWidget.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>

namespace qv {

namespace {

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
    QFormLayout* form = buildPages(1).first();
    QWidget* sheet = form->parentWidget();
    const QStringList names = m_model->fieldNames();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const PageField& f = m_model->field(names[i]);
        QWidget* w = addControl(f, sheet);
        // An edit followed by its Browse button shares its row.
        const QString next = names.value(i + 1);
        if (f.kind == FieldKind::Edit && !next.isEmpty() &&
            m_model->field(next).kind == FieldKind::Button) {
            auto* row = new QWidget(sheet);
            auto* box = new QHBoxLayout(row);
            box->setContentsMargins(0, 0, 0, 0);
            box->addWidget(w, 1);
            box->addWidget(addControl(m_model->field(next), row));
            form->addRow(captionOf(f.name), row);
            ++i;
            continue;
        }
        addRow(form, f, w);
    }
    connect(m_model, &AppPage::fieldFocusRequested, this, [this](const QString& name) {
        if (QWidget* w = control(name))
            w->setFocus();
    });
    refreshAll();
    if (m_readOnly)
        for (QScrollArea* s : findChildren<QScrollArea*>())
            if (s->widget())
                s->widget()->setEnabled(false);
    applyBrowseState();
}

void AppPageWidget::bind(const PageField& f, QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        const QString name = f.name;
        if (name == m_model->runBrowseButton()) {
            connect(b, &QPushButton::clicked, this, [this] { m_model->BrowseRunProgram(); });
        } else if (const int tag = m_model->browseTag(name); tag > 0) {
            connect(b, &QPushButton::clicked, this, [this, tag] { m_model->BrowseFilePath(tag); });
        }
        return;
    }
    PageWidget::bind(f, w);
}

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

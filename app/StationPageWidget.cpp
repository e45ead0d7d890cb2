#include "app/StationPageWidget.h"

#include "app/ValidatedLineEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

struct Caption {
    const char16_t* name;
    const char16_t* text;
};

// Captions of the controls and groups.
constexpr Caption kCaptions[] = {
    {u"gbxLoggingOrder", u"Logging Order"},
    {u"gbxPrimary", u"Primary"},
    {u"gbxSecondary", u"Secondary"},
    {u"gbxModemConnection", u"Modem Connection"},
    {u"gbxLogin", u"Login"},
    {u"gbxStationMODBUS", u"MODBUS"},
    {u"gbxEDACSRDI", u"EDACS RDI"},
    {u"edtStation", u"Station:"},
    {u"cbxSiteType", u"Site Type:"},
    {u"chkStationEnable", u"Enabled:"},
    {u"edtUnitId", u"Unit ID:"},
    {u"edtSatID", u"Satellite ID:"},
    {u"edtIPAdd", u"IP Address:"},
    {u"edtIMEIID", u"IMEI:"},
    {u"edtSMSId", u"SMS:"},
    {u"edtLogfile", u"Log File:"},
    {u"cbxPollType", u"Poll Type:"},
    {u"chkConcentrator", u"Concentrator:"},
    {u"edtHours", u"Hours Ahead:"},
    {u"cbxPrimaryPort", u"Port:"},
    {u"edtPrimaryRadio", u"Radio Path:"},
    {u"edtPrimaryRXTimeout", u"Receive Timeout:"},
    {u"edtPrimaryTXTimeout", u"Send Timeout:"},
    {u"cbxSecondaryPort", u"Port:"},
    {u"edtSecondaryRadio", u"Radio Path:"},
    {u"edtSecondaryRXTimeout", u"Receive Timeout:"},
    {u"edtSecondaryTXTimeout", u"Send Timeout:"},
    {u"edtPrimaryPhone", u"Primary Phone:"},
    {u"edtSecondaryPhone", u"Secondary Phone:"},
    {u"edtStationInitStr", u"Init String:"},
    {u"edtStationHangupStr", u"Hangup String:"},
    {u"chkLogreqd", u"Login Req'd"},
    {u"chkAutoProtocol", u"Auto Protocol:"},
    {u"edtUserName", u"User Name:"},
    {u"edtPassword", u"Password:"},
    {u"edtMBDeviceID", u"Device ID:"},
    {u"chkMBConsecRegister", u"Consecutive Registers:"},
    {u"edtStnMBBaseRegister", u"Base Register:"},
    {u"cbxStnMBRegisterType", u"Register Type:"},
    {u"edtStnMBRegisterCount", u"Register Count:"},
    {u"cbxMSGParityType", u"Message Parity:"},
    {u"valedtLastPoll", u"Last Poll:"},
    {u"valedtRDIBaseTime", u"Base Time:"},
    {u"valedtRDIInterval", u"Interval:"},
    {u"valedtDwell", u"Dwell:"},
    {u"cbxLoggingOrder", u"Logging ID:"},
    {u"lbxSensors", u"Sensors:"},
    {u"BitBtnRefreshSensors", u"Refresh Sensor list"},
    {u"BitBtnSensorUp", u"Up"},
    {u"BitBtnSensorDown", u"Down"},
    {u"BitBtnDeleteSensor", u"Delete Sensor"},
    {u"cbxStationStatus", u"Status:"},
    {u"edtSiteCode", u"Site Code:"},
    {u"edtComment", u"Comment:"},
    {u"edtSHEFID", u"SHEF ID:"},
    {u"edtUSGSID", u"USGS ID:"},
    {u"edtLongName", u"Long Name:"},
    {u"edtPictureFilename", u"Picture File:"},
    {u"lblLastUpdate", u"Last Update:"},
    {u"valedtInstallationDate", u"Installation Date:"},
    {u"edtWeightingFactor", u"Weighting Factor:"},
    {u"edtLatitudeDeg", u"Latitude:"},
    {u"edtLongitudeDeg", u"Longitude:"},
    {u"edtElevation", u"Elevation:"},
    {u"edtRiverMile", u"River Mile:"},
    {u"edtAgency", u"Agency:"},
    {u"edtBasin", u"Basin:"},
    {u"edtCounty", u"County:"},
    {u"edtDistrict", u"District:"},
    {u"edtCity", u"City:"},
    {u"edtState", u"State:"},
    {u"edtCountry", u"Country:"},
    {u"edtReservoir", u"Reservoir:"},
    {u"valedtSTReportTime", u"Reporting Time:"},
    {u"valedtSTReportInterval", u"Reporting Interval:"},
    {u"edtSTChannel", u"Self-Timed Channel:"},
    {u"edtRRChannel", u"Random Channel:"},
    {u"edtGMTOffset", u"GMT Offset:"},
    {u"cbxTimeZone", u"Time Zone:"},
    {u"edtStationCoeff1", u"Coefficient 1:"},
    {u"edtStationCoeff2", u"Coefficient 2:"},
    {u"edtStationCoeff3", u"Coefficient 3:"},
    {u"edtStationGPNumber1", u"GP Number 1:"},
    {u"edtStationGPNumber2", u"GP Number 2:"},
    {u"edtStationAltCharID1", u"Alt Char ID 1:"},
    {u"edtStationAltCharID2", u"Alt Char ID 2:"},
    {u"edtStationGPString1", u"GP String 1:"},
    {u"edtStationGPString2", u"GP String 2:"},
};

QString CaptionOf(const QString& name) {
    for (const Caption& c : kCaptions)
        if (name == QStringView(c.name))
            return QString::fromUtf16(c.text);
    return name;
}

ValidatedEdit::Kind KindOf(const QString& name) {
    if (name == u"valedtLastPoll" || name == u"valedtInstallationDate")
        return ValidatedEdit::Kind::DateTime;
    return ValidatedEdit::Kind::Duration;
}

QString StyleOf(FieldMark mark) {
    switch (mark) {
    case FieldMark::Invalid:
        return QStringLiteral("background-color: #ff6060;");
    case FieldMark::Greyed:
        return QStringLiteral("background-color: palette(button);");
    case FieldMark::Normal:
        break;
    }
    return QString();
}

} // namespace

StationPageWidget* createStationPage(StationPage* model, QWidget* parent) {
    return new StationPageWidget(model, parent);
}

StationPageWidget::StationPageWidget(StationPage* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("tbsStation"));
    build();
    connect(m_model, &PageModel::fieldChanged, this, &StationPageWidget::refresh);
    connect(m_model, &PageModel::captionChanged, this, &StationPageWidget::captionChanged);
    connect(m_model, &PageModel::focusRequested, this, [this] { setFocus(); });
    refreshAll();
}

StationPageWidget::~StationPageWidget() = default;

void StationPageWidget::build() {
    auto* outer = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    outer->addWidget(m_pages);

    QWidget* pages[3];
    QFormLayout* forms[3];
    for (int i = 0; i < 3; ++i) {
        auto* scroll = new QScrollArea(m_pages);
        scroll->setWidgetResizable(true);
        pages[i] = new QWidget(scroll);
        forms[i] = new QFormLayout(pages[i]);
        scroll->setWidget(pages[i]);
        m_pages->addTab(scroll, QStringLiteral("Page %1").arg(i + 1));
    }

    QHash<QString, QFormLayout*> groupForms;
    QList<QGroupBox*> groups;
    int page = 0;
    for (const QString& name : m_model->fieldNames()) {
        const PageField& f = m_model->field(name);
        if (name == u"cbxStationStatus")
            page = 1;
        else if (name == u"valedtSTReportTime")
            page = 2;
        if (f.kind == FieldKind::Group) {
            auto* box = new QGroupBox(CaptionOf(name), pages[0]);
            box->setObjectName(name);
            groupForms.insert(name, new QFormLayout(box));
            groups.append(box);
            m_controls.insert(name, box);
            continue;
        }
        QFormLayout* form = f.group.isEmpty() ? forms[page] : groupForms.value(f.group);
        QWidget* w = makeControl(f, form->parentWidget());
        w->setObjectName(name);
        m_controls.insert(name, w);
        bind(f, w);
        if (f.kind == FieldKind::Check || f.kind == FieldKind::Button)
            form->addRow(QString(), w);
        else
            form->addRow(CaptionOf(name), w);
    }
    for (QGroupBox* box : groups)
        forms[0]->addRow(box);
    if (auto* box = qobject_cast<QGroupBox*>(m_controls.value(QStringLiteral("gbxLoggingOrder")))) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this,
                &StationPageWidget::showLoggingMenu);
    }
}

QWidget* StationPageWidget::makeControl(const PageField& f, QWidget* parent) {
    switch (f.kind) {
    case FieldKind::Edit:
        if (f.name.startsWith(u"valedt"))
            return new ValidatedLineEdit(KindOf(f.name), parent);
        return new QLineEdit(parent);
    case FieldKind::Check:
        return new QCheckBox(CaptionOf(f.name), parent);
    case FieldKind::Combo: {
        auto* c = new QComboBox(parent);
        c->setEditable(f.editableCombo);
        return c;
    }
    case FieldKind::List:
        return new QListWidget(parent);
    case FieldKind::Label:
        return new QLabel(parent);
    case FieldKind::Button:
        return new QPushButton(CaptionOf(f.name), parent);
    case FieldKind::Group:
        break;
    }
    return new QWidget(parent);
}

void StationPageWidget::bind(const PageField& f, QWidget* w) {
    const QString name = f.name;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (name == u"edtPassword")
            e->setEchoMode(QLineEdit::Password);
        connect(e, &QLineEdit::textEdited, this, [this, name](const QString& t) {
            if (!m_updating)
                m_model->editText(name, t);
        });
        connect(e, &QLineEdit::editingFinished, this, [this, name] {
            if (!m_updating)
                m_model->ControlExit(name);
        });
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
        connect(c, &QCheckBox::clicked, this, [this, name](bool on) {
            if (!m_updating)
                m_model->editChecked(name, on);
        });
        c->installEventFilter(this);
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        if (name == u"cbxLoggingOrder") {
            connect(cb, &QComboBox::activated, this, [this](int i) {
                if (!m_updating)
                    m_model->selectLoggingId(i);
            });
        } else if (f.editableCombo) {
            connect(cb, &QComboBox::editTextChanged, this, [this, name](const QString& t) {
                if (!m_updating)
                    m_model->editCurrentText(name, t);
            });
        } else {
            connect(cb, &QComboBox::activated, this, [this, name](int i) {
                if (!m_updating)
                    m_model->editIndex(name, i);
            });
        }
    } else if (auto* l = qobject_cast<QListWidget*>(w)) {
        connect(l, &QListWidget::currentRowChanged, this, [this, name](int row) {
            if (!m_updating)
                m_model->selectRow(name, row);
        });
    } else if (auto* b = qobject_cast<QPushButton*>(w)) {
        connect(b, &QPushButton::clicked, this, [this, name] {
            if (name == u"BitBtnRefreshSensors")
                m_model->RefreshSensors();
            else if (name == u"BitBtnSensorUp")
                m_model->MoveSensor(-1);
            else if (name == u"BitBtnSensorDown")
                m_model->MoveSensor(1);
            else if (name == u"BitBtnDeleteSensor")
                m_model->RemoveSensorFromOrder();
        });
    }
}

bool StationPageWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            m_model->ControlKeyDown(watched->objectName(), 13);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void StationPageWidget::refreshAll() {
    for (const QString& name : m_model->fieldNames())
        refresh(name);
}

void StationPageWidget::refresh(const QString& name) {
    QWidget* w = m_controls.value(name);
    if (!w)
        return;
    const PageField& f = m_model->field(name);
    m_updating = true;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->text() != f.text)
            e->setText(f.text);
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
        c->setChecked(f.checked);
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        QStringList now;
        for (int i = 0; i < cb->count(); ++i)
            now.append(cb->itemText(i));
        if (now != f.items) {
            cb->clear();
            cb->addItems(f.items);
        }
        cb->setCurrentIndex(f.index);
        if (f.editableCombo && cb->currentText() != f.text)
            cb->setEditText(f.text);
    } else if (auto* l = qobject_cast<QListWidget*>(w)) {
        QStringList now;
        for (int i = 0; i < l->count(); ++i)
            now.append(l->item(i)->text());
        if (now != f.items) {
            l->clear();
            l->addItems(f.items);
        }
        l->setCurrentRow(f.index);
    } else if (auto* lbl = qobject_cast<QLabel*>(w)) {
        lbl->setText(f.text);
    }
    w->setEnabled(f.enabled);
    w->setVisible(f.visible);
    if (f.kind != FieldKind::Group && f.kind != FieldKind::Button && f.kind != FieldKind::Label)
        w->setStyleSheet(StyleOf(f.mark));
    m_updating = false;
}

bool StationPageWidget::saveItem() {
    // Edits not yet confirmed with Tab or Enter take part in the save.
    if (QWidget* focus = focusWidget()) {
        if (qobject_cast<QLineEdit*>(focus) && m_controls.value(focus->objectName()) == focus)
            m_model->ControlExit(focus->objectName());
    }
    return m_model->SaveItem();
}

void StationPageWidget::showLoggingMenu(const QPoint& pos) {
    QWidget* box = m_controls.value(QStringLiteral("gbxLoggingOrder"));
    QMenu menu(this);
    QAction* add = menu.addAction(QStringLiteral("&New/Add"));
    QAction* del = menu.addAction(QStringLiteral("&Delete"));
    QAction* save = menu.addAction(QStringLiteral("&Save Changes"));
    m_model->setLoggingOrderContext(true);
    QAction* chosen = menu.exec(box->mapToGlobal(pos));
    if (chosen == add)
        m_model->AddLoggingId();
    else if (chosen == del)
        m_model->DeleteLoggingId();
    else if (chosen == save)
        m_model->SaveItem();
    m_model->setLoggingOrderContext(false);
}

} // namespace qv

#include "app/SensorPageWidget.h"

#include "app/ValidatedLineEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

struct Caption {
    const char16_t* name;
    const char16_t* text;
};

constexpr Caption kCaptions[] = {
    {u"edtSensor", u"Sensor:"},
    {u"edtRTUTagname", u"RTU Name:"},
    {u"chkSensorEnable", u"Enabled:"},
    {u"chkIsText", u"Store as Text:"},
    {u"edtEquation", u"Equation:"},
    {u"edtRawList", u"Raw List:"},
    {u"cbxRightDigits", u"Right Digits:"},
    {u"cbxLeftDigits", u"Left Digits:"},
    {u"valedtSensorRoundoff", u"Round Off:"},
    {u"valedtStoreInterval", u"Store Interval:"},
    {u"edtAlertID", u"ALERT ID:"},
    {u"cbxAlertType", u"ALERT Type:"},
    {u"gbxSensorModbus", u"MODBUS"},
    {u"edtMBBaseRegister", u"Register:"},
    {u"cbxMBRegisterType", u"Register Type:"},
    {u"cbxMBTagType", u"Tag Type:"},
    {u"cbxMBMSW", u"MSW:"},
    {u"lblMBRegisterRange", u"Range:"},
    {u"cbxSensorStatus", u"Status:"},
    {u"lblSDI", u""},
    {u"edtSDI", u"ID:"},
    {u"gbxDecodeSensor", u"Decoding"},
    {u"gbxDecodeRelative", u"Relative"},
    {u"cbxSensorSource", u"Source:"},
    {u"chkDecodeEnable", u"Enabled"},
    {u"cbxDecodeFormat", u"Format:"},
    {u"chkRelativeTime", u"Time"},
    {u"chkRelativePos", u"Position"},
    {u"chkAddBase", u"Data"},
    {u"edtBitSize", u"Bit Size:"},
    {u"edtByteSize", u"Size:"},
    {u"edtAmount", u"Amount:"},
    {u"edtSkipBlank", u"Skip Blank:"},
    {u"edtSkipComma", u"Skip Comma:"},
    {u"edtSkipLF", u"Skip Line Feed:"},
    {u"edtSkipPlus", u"Skip Plus:"},
    {u"edtBytePos", u"Position:"},
    {u"edtBitPos", u"Bit Position:"},
    {u"edtNext", u"Next:"},
    {u"edtBitNext", u"Bit Next:"},
    {u"edtBound1", u"Bound #1:"},
    {u"edtBound2", u"Bound #2:"},
    {u"edtBlockID", u"Block ID:"},
    {u"chkIgnoreCase", u"Ignore Case"},
    {u"valedtDecodeOffset", u"Offset:"},
    {u"valedtDecodeRoundoff", u"Round Off:"},
    {u"valedtDecodeInterval", u"Interval:"},
    {u"lblScheme", u"Scheme:"},
    {u"btnSaveDecoding", u"Save Decoding"},
    {u"edtSensorUnits", u"Units:"},
    {u"edtParmCode", u"Parameter Code:"},
    {u"edtSHEFPECode", u"SHEF PE Code:"},
    {u"edtModel", u"Model:"},
    {u"edtManufacturer", u"Manufacturer:"},
    {u"edtSensorDescription", u"Description:"},
    {u"edtReference1", u"Reference 1:"},
    {u"edtReference2", u"Reference 2:"},
    {u"cbxHighHigh", u"High High:"},
    {u"cbxHigh", u"High:"},
    {u"cbxLow", u"Low:"},
    {u"cbxLowLow", u"Low Low:"},
    {u"cbxText", u"Text:"},
    {u"cbxROC", u"Rate of Change:"},
    {u"cbxNoChange", u"No Change:"},
    {u"cbxStdDev", u"Std. Deviation:"},
    {u"cbxAverage", u"Average:"},
    {u"edtHighHighValue", u"High High Value:"},
    {u"edtHighValue", u"High Value:"},
    {u"edtLowValue", u"Low Value:"},
    {u"edtLowLowValue", u"Low Low Value:"},
    {u"edtROCValue", u"ROC Value:"},
    {u"edtDeadbandValue", u"Deadband:"},
    {u"edtStdDevValue", u"Std. Deviation Value:"},
    {u"edtAverageValue", u"Average Value:"},
    {u"edtTextValue", u"Text Value:"},
    {u"valedtROCInterval", u"ROC Interval:"},
    {u"valedtStdDevInterval", u"Std. Deviation Interval:"},
    {u"edtNoChangeInterval", u"No Change Interval (days):"},
    {u"valedtNoChangeInterval", u"No Change Interval (time):"},
    {u"edtAverageInterval", u"Average Interval (days):"},
    {u"valedtAverageInterval", u"Average Interval (time):"},
    {u"edtEnhancedAlarmInterval", u"Alarm Notification Interval (days):"},
    {u"valedtEnhancedAlarmInterval", u"Alarm Notification Interval (time):"},
    {u"edtSensorCoeff1", u"Coefficient 1:"},
    {u"edtSensorCoeff2", u"Coefficient 2:"},
    {u"edtSensorCoeff3", u"Coefficient 3:"},
    {u"edtSensorCoeff4", u"Coefficient 4:"},
    {u"edtSensorCoeff5", u"Coefficient 5:"},
    {u"edtSensorGPNumber1", u"GP Number 1:"},
    {u"edtSensorGPNumber2", u"GP Number 2:"},
    {u"edtShift", u"Shift:"},
    {u"edtOffset", u"Offset:"},
    {u"edtRejectLow", u"Reject Low:"},
    {u"edtRejectHigh", u"Reject High:"},
    {u"chkRejectLow", u"Use Reject Low"},
    {u"chkRejectHigh", u"Use Reject High"},
    {u"edtSensorAltCharID1", u"Alt Char ID 1:"},
    {u"edtSensorAltCharID2", u"Alt Char ID 2:"},
    {u"edtSensorGPString1", u"GP String 1:"},
    {u"edtSensorGPString2", u"GP String 2:"},
    {u"edtRatingTable", u"Rating Table:"},
    {u"edtDataExNum", u"Data Exchange Number:"},
    {u"edtMIKE11_1", u"MIKE 11 Label 1:"},
    {u"edtMIKE11_2", u"MIKE 11 Label 2:"},
};

QString CaptionOf(const QString& name) {
    for (const Caption& c : kCaptions)
        if (name == QStringView(c.name))
            return QString::fromUtf16(c.text);
    return name;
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

// The day edits and the spin buttons beside them.
bool IsDayEdit(const QString& name) {
    return name == u"edtNoChangeInterval" || name == u"edtAverageInterval" ||
           name == u"edtEnhancedAlarmInterval";
}

} // namespace

SensorPageWidget* createSensorPage(SensorPage* model, QWidget* parent) {
    return new SensorPageWidget(model, parent);
}

SensorPageWidget::SensorPageWidget(SensorPage* model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("tbsSensor"));
    build();
    connect(m_model, &PageModel::fieldChanged, this, &SensorPageWidget::refresh);
    connect(m_model, &PageModel::captionChanged, this, &SensorPageWidget::captionChanged);
    connect(m_model, &PageModel::focusRequested, this, [this] { setFocus(); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { trackFocus(now); });
    refreshAll();
}

SensorPageWidget::~SensorPageWidget() {
    // The controls give up the focus while the base class destroys them:
    // the focus tracking must not run on a page that is half gone.
    disconnect(qApp, nullptr, this, nullptr);
}

void SensorPageWidget::build() {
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
    int page = 0;
    for (const QString& name : m_model->fieldNames()) {
        const PageField& f = m_model->field(name);
        if (name == u"edtSensorUnits")
            page = 1;
        else if (name == u"edtSensorCoeff1")
            page = 2;
        if (f.kind == FieldKind::Group) {
            auto* box = new QGroupBox(CaptionOf(name), pages[page]);
            box->setObjectName(name);
            groupForms.insert(name, new QFormLayout(box));
            m_controls.insert(name, box);
            forms[page]->addRow(box);
            continue;
        }
        QFormLayout* form = f.group.isEmpty() ? forms[page] : groupForms.value(f.group);
        if (name == u"pnlDecodeButtons") {
            auto* panel = new QWidget(form->parentWidget());
            panel->setObjectName(name);
            auto* row = new QHBoxLayout(panel);
            row->setContentsMargins(0, 0, 0, 0);
            auto* prev = new QPushButton(QStringLiteral("< Previous"), panel);
            auto* next = new QPushButton(QStringLiteral("Next >"), panel);
            prev->setObjectName(QStringLiteral("BitBtnPreviousDecode"));
            next->setObjectName(QStringLiteral("BitBtnNextDecode"));
            row->addWidget(prev);
            row->addWidget(next);
            connect(prev, &QPushButton::clicked, m_model, &SensorPage::PreviousScheme);
            connect(next, &QPushButton::clicked, m_model, &SensorPage::NextScheme);
            m_controls.insert(name, panel);
            m_controls.insert(prev->objectName(), prev);
            m_controls.insert(next->objectName(), next);
            form->addRow(QString(), panel);
            continue;
        }
        QWidget* w = makeControl(f, form->parentWidget());
        w->setObjectName(name);
        m_controls.insert(name, w);
        bind(f, w);
        if (IsDayEdit(name)) {
            // The edit with its day spin buttons.
            auto* holder = new QWidget(form->parentWidget());
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 0, 0, 0);
            w->setParent(holder);
            row->addWidget(w);
            const QString spin = QStringLiteral("spnbtn") + name.mid(3);
            for (int delta : {1, -1}) {
                auto* b = new QToolButton(holder);
                b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
                b->setObjectName(spin + (delta > 0 ? QStringLiteral("Up") : QStringLiteral("Down")));
                connect(b, &QToolButton::clicked, this, [this, name, delta] { m_model->StepDays(name, delta); });
                m_controls.insert(b->objectName(), b);
                row->addWidget(b);
            }
            form->addRow(CaptionOf(name), holder);
        } else if (f.kind == FieldKind::Check || f.kind == FieldKind::Button) {
            form->addRow(QString(), w);
        } else {
            form->addRow(CaptionOf(name), w);
        }
    }
}

QWidget* SensorPageWidget::makeControl(const PageField& f, QWidget* parent) {
    switch (f.kind) {
    case FieldKind::Edit:
        if (f.name.startsWith(u"valedt"))
            return new ValidatedLineEdit(ValidatedEdit::Kind::Duration, parent);
        return new QLineEdit(parent);
    case FieldKind::Check:
        return new QCheckBox(CaptionOf(f.name), parent);
    case FieldKind::Combo: {
        auto* c = new QComboBox(parent);
        c->setEditable(f.editableCombo);
        return c;
    }
    case FieldKind::Label:
        return new QLabel(parent);
    case FieldKind::Button:
        return new QPushButton(CaptionOf(f.name), parent);
    case FieldKind::List:
    case FieldKind::Group:
        break;
    }
    return new QWidget(parent);
}

void SensorPageWidget::bind(const PageField& f, QWidget* w) {
    const QString name = f.name;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        connect(e, &QLineEdit::textEdited, this, [this, name](const QString& t) {
            if (!m_updating)
                m_model->editText(name, t);
        });
        connect(e, &QLineEdit::editingFinished, this, [this, name] {
            if (!m_updating)
                m_model->ControlExit(name);
        });
        if (name == u"edtRTUTagname")
            e->installEventFilter(this);
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
        connect(c, &QCheckBox::clicked, this, [this, name](bool on) {
            if (!m_updating)
                m_model->editChecked(name, on);
        });
        c->installEventFilter(this);
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        connect(cb, &QComboBox::activated, this, [this, name](int i) {
            if (!m_updating)
                m_model->editIndex(name, i);
        });
    } else if (auto* b = qobject_cast<QPushButton*>(w)) {
        if (name == u"btnSaveDecoding")
            connect(b, &QPushButton::clicked, m_model, &SensorPage::SaveDecodingScheme);
    }
}

bool SensorPageWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && watched->objectName() == u"edtRTUTagname") {
        m_model->RtuTagnameEnter();
    } else if (event->type() == QEvent::KeyPress && qobject_cast<QCheckBox*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            m_model->ControlKeyDown(watched->objectName(), 13);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SensorPageWidget::trackFocus(QWidget* now) {
    // Delete acts on the decoding scheme while the focus is in its group.
    QWidget* decode = m_controls.value(QStringLiteral("gbxDecodeSensor"));
    QWidget* relative = m_controls.value(QStringLiteral("gbxDecodeRelative"));
    if (!now || !isAncestorOf(now))
        return;
    m_model->setDecodingFocused((decode && decode->isAncestorOf(now)) ||
                                (relative && relative->isAncestorOf(now)));
}

void SensorPageWidget::refreshAll() {
    for (const QString& name : m_model->fieldNames())
        refresh(name);
}

void SensorPageWidget::refresh(const QString& name) {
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
    } else if (auto* lbl = qobject_cast<QLabel*>(w)) {
        lbl->setText(f.text);
    }
    w->setEnabled(f.enabled);
    w->setVisible(f.visible);
    if (f.kind != FieldKind::Group && f.kind != FieldKind::Button && f.kind != FieldKind::Label)
        w->setStyleSheet(StyleOf(f.mark));
    m_updating = false;
}

bool SensorPageWidget::saveItem() {
    if (QWidget* focus = focusWidget()) {
        if (qobject_cast<QLineEdit*>(focus) && m_controls.value(focus->objectName()) == focus)
            m_model->ControlExit(focus->objectName());
    }
    return m_model->SaveItem();
}

} // namespace qv

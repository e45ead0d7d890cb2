/*
 * Shows the page host's current page in a one-tab widget. Each pageOpened builds the widget class
 * for the page kind around the host's model, or falls back to the placeholder label with a notice,
 * and pageClosed puts the placeholder back and schedules the widget's deletion. The constructor
 * fills the host's callbacks (commit edits, folder and program pickers, users save), so the host
 * reaches the widgets only through them. m_widget is a QPointer, so it reads null once the widget
 * is destroyed.
 */
#include "app/PageArea.h"

#include "app/AppPageWidget.h"
#include "app/DataStorePageWidget.h"
#include "app/PollGroupPageWidget.h"
#include "app/PortPageWidget.h"
#include "app/SensorPageWidget.h"
#include "app/StationPageWidget.h"
#include "app/SystemInitPageWidget.h"
#include "app/UsersPageWidget.h"
#include "explorer/Users.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>

namespace qv {

PageArea::PageArea(PageHost& host, QTabWidget* tabs, QLabel* placeholder, QObject* parent)
    : QObject(parent), m_host(host), m_tabs(tabs), m_placeholder(placeholder) {
    connect(&m_host, &PageHost::pageOpened, this, &PageArea::onOpened);
    connect(&m_host, &PageHost::pageClosed, this, &PageArea::onClosed);
    // With no tab yet there is nothing to rename.
    connect(&m_host, &PageHost::captionChanged, this, [this](const QString& caption) {
        if (m_tabs->count() > 0)
            m_tabs->setTabText(0, caption);
    });
    m_host.commitEdits = [this] { commitEdits(); };
    m_host.chooseFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(m_tabs, QStringLiteral("Select Folder"), start);
    };
    m_host.chooseProgram = [this](const QString& dir, const QString& filter) {
        return QFileDialog::getOpenFileName(m_tabs, QStringLiteral("Select Program"), dir, filter);
    };
    // Uses the users widget's save when one is on show, otherwise the host's users model, and
    // yields false when neither exists.
    m_host.usersSave = [this] {
        if (UsersPageWidget* w = usersWidget())
            return w->save();
        UsersPageModel* u = m_host.usersPage();
        return u && u->save();
    };
}

StationPageWidget* PageArea::stationWidget() const { return qobject_cast<StationPageWidget*>(m_widget.data()); }
SensorPageWidget* PageArea::sensorWidget() const { return qobject_cast<SensorPageWidget*>(m_widget.data()); }
SystemInitPageWidget* PageArea::systemInitWidget() const {
    return qobject_cast<SystemInitPageWidget*>(m_widget.data());
}
UsersPageWidget* PageArea::usersWidget() const { return qobject_cast<UsersPageWidget*>(m_widget.data()); }

// removeTab only detaches a widget without deleting it, so the placeholder can be shown again and
// again, and the old page widget is freed by onClosed.
void PageArea::setTab(QWidget* w, const QString& caption) {
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    m_tabs->addTab(w, caption);
    m_tabs->setCurrentIndex(0);
}

void PageArea::onOpened(PageKind kind, const QString& caption, bool readOnly) {
    QWidget* w = nullptr;
    // A widget is built only when the host returns a model of the matching kind; the five
    // application kinds share AppPageWidget and differ only by the object name passed in.
    switch (kind) {
    case PageKind::Station:
        if (StationPage* m = m_host.stationPage())
            w = createStationPage(m, m_tabs);
        break;
    case PageKind::Sensor:
        if (SensorPage* m = m_host.sensorPage())
            w = createSensorPage(m, m_tabs);
        break;
    case PageKind::ComPort:
        if (PortPage* m = m_host.portPage())
            w = new PortPageWidget(m, m_tabs);
        break;
    case PageKind::PollGroup:
        if (PollGroupPage* m = m_host.pollGroupPage())
            w = new PollGroupPageWidget(m, m_tabs);
        break;
    case PageKind::DataStoreGroup:
        if (DataStorePage* m = m_host.dataStorePage())
            w = new DataStorePageWidget(m, m_tabs);
        break;
    case PageKind::SystemInit:
        if (SystemInitPage* m = m_host.systemInitPage())
            w = new SystemInitPageWidget(m, m_tabs);
        break;
    case PageKind::RtuServer:
        if (AppPage* m = m_host.appPage())
            w = new AppPageWidget(m, QStringLiteral("tbsRTUServer"), readOnly, m_tabs);
        break;
    case PageKind::LinkServer:
        if (AppPage* m = m_host.appPage())
            w = new AppPageWidget(m, QStringLiteral("tbsPelor"), readOnly, m_tabs);
        break;
    case PageKind::Decoder:
        if (AppPage* m = m_host.appPage())
            w = new AppPageWidget(m, QStringLiteral("tbsDecoder"), readOnly, m_tabs);
        break;
    case PageKind::Mux:
        if (AppPage* m = m_host.appPage())
            w = new AppPageWidget(m, QStringLiteral("tbsMux"), readOnly, m_tabs);
        break;
    case PageKind::Dds:
        if (AppPage* m = m_host.appPage())
            w = new AppPageWidget(m, QStringLiteral("tbsDDS"), readOnly, m_tabs);
        break;
    case PageKind::User:
        if (UsersPageModel* m = m_host.usersPage()) {
            // load runs before the connections exist, and textEdited and activated fire only on
            // operator input, so later programmatic changes do not count either.
            auto* u = new UsersPageWidget(*m, m_tabs);
            u->load();
            // Every edit the operator makes counts; the widget's own loads do not.
            for (QLineEdit* e : u->findChildren<QLineEdit*>())
                connect(e, &QLineEdit::textEdited, &m_host, &PageHost::usersEdited);
            for (QComboBox* c : u->findChildren<QComboBox*>())
                connect(c, &QComboBox::activated, &m_host, [this] { m_host.usersEdited(); });
            w = u;
        }
        break;
    default:
        break;
    }
    // No widget means the kind has no page class here or the host had no model for it; the caption
    // is HTML-escaped before it goes into the notice.
    if (!w) {
        m_placeholder->setText(QStringLiteral("<h3>%1</h3><p>This property page is not available in this "
                                              "version of QV Desktop.</p>%2")
                                   .arg(caption.toHtmlEscaped(),
                                        readOnly ? QStringLiteral("<p>(read-only)</p>") : QString()));
        setTab(m_placeholder, caption);
        emit shown();
        return;
    }
    // A page may make itself read-only (a poll group without a polling system).
    if (m_host.page() && m_host.page()->context().readOnly)
        readOnly = true;
    // Disabling each scroll area's content instead of the page widget itself leaves the page's tab
    // bar usable; the application pages get readOnly only through their constructors.
    if (readOnly && (kind == PageKind::Station || kind == PageKind::Sensor || kind == PageKind::ComPort ||
                     kind == PageKind::PollGroup || kind == PageKind::DataStoreGroup)) {
        // Every control of the inner pages is off; the inner tabs still turn.
        for (QScrollArea* s : w->findChildren<QScrollArea*>())
            if (s->widget())
                s->widget()->setEnabled(false);
    }
    if (auto* page = qobject_cast<PageWidget*>(w)) {
        DesktopModel& desktop = m_host.desktop();
        // The lambda holds the desktop model by reference, so that model must outlive the page
        // widget.
        page->modalHold = [&desktop](bool hold) {
            if (hold)
                desktop.holdRebuild();
            else
                desktop.releaseRebuild();
        };
    }
    m_widget = w;
    setTab(w, caption);
    emit shown();
}

void PageArea::onClosed() {
    // Clearing m_widget first makes stationWidget() and the other getters return null while the
    // placeholder goes back in.
    if (QWidget* w = m_widget) {
        m_widget = nullptr;
        setTab(m_placeholder, QString());
        w->hide();
        // The widget may be inside one of its own calls (a context menu's save).
        w->deleteLater();
    }
    emit closed();
}

// Runs the exit rule of the focused line edit only when it lies inside the shown page and its
// object name is a field of the model, so a save started from elsewhere sees the typed text.
void PageArea::commitEdits() {
    // An edit still being typed takes part in the save with its exit rule.
    PageModel* model = m_host.page();
    QWidget* focus = QApplication::focusWidget();
    if (!model || !m_widget || !focus || !m_widget->isAncestorOf(focus))
        return;
    if (qobject_cast<QLineEdit*>(focus) && model->hasField(focus->objectName()))
        model->ControlExit(focus->objectName());
}

} // namespace qv

#pragma once
// The property pages' tab in the main window: the widget page of the model
// the page host holds (station, sensor, System Init, user), or a notice for
// the kinds whose page is not available yet. A read-only page shows every
// control disabled; the tab's caption follows the page.

#include "explorer/PageHost.h"

#include <QObject>
#include <QPointer>

class QLabel;
class QTabWidget;
class QWidget;

namespace qv {

class SensorPageWidget;
class StationPageWidget;
class SystemInitPageWidget;
class UsersPageWidget;

class PageArea : public QObject {
    Q_OBJECT
public:
    // `tabs` shows one tab: the page, or `placeholder` with its notice.
    PageArea(PageHost& host, QTabWidget* tabs, QLabel* placeholder, QObject* parent = nullptr);

    // The widget page on show, or null.
    QWidget* widget() const { return m_widget; }
    StationPageWidget* stationWidget() const;
    SensorPageWidget* sensorWidget() const;
    SystemInitPageWidget* systemInitWidget() const;
    UsersPageWidget* usersWidget() const;

signals:
    // A page (or the notice) is on show; the window shows the page area.
    void shown();
    // The page went; the window shows the list again.
    void closed();

private:
    void onOpened(PageKind kind, const QString& caption, bool readOnly);
    void onClosed();
    void setTab(QWidget* w, const QString& caption);
    void commitEdits();

    PageHost& m_host;
    QTabWidget* m_tabs;
    QLabel* m_placeholder;
    QPointer<QWidget> m_widget;
};

} // namespace qv

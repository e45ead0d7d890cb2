#pragma once
// The list buttons shared by the pages that keep an ordered list of names
// picked from another list: Add, Remove, Add all, Remove all, Up and Down,
// and the double clicks on either list. The poll group page picks stations
// from all stations, the station page orders the sensors of a logging ID
// (it has no source list), the data storage page picks station.sensor names.
//
// No widgets and no messages of its own: each button answers what happened,
// and the page shows the notice and marks itself modified. Selections are
// sets of rows; both lists may hold many thousands of names, so every button
// works in time proportional to the lists, never their square.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace qv {

class DualListModel {
public:
    struct Options {
        // The word of the notices' items ("station", "sensor").
        QString itemWord = QStringLiteral("item");
        // Add all: the target becomes a copy of the source (true), or every
        // source item not yet in the target is appended (false).
        bool addAllCopies = true;
        // The text a source item is appended as (the data storage page
        // prefixes the chosen station); unset: the item itself.
        std::function<QString(const QString&)> appendedText;
    };

    enum class Outcome {
        Unchanged,       // nothing moved (Up with the first item selected, ...)
        Changed,         // the target changed
        NothingSelected, // Add or Remove without a selection: show the notice
    };

    DualListModel() = default;
    explicit DualListModel(Options options) : m_opt(std::move(options)) {}

    void setOptions(Options options) { m_opt = std::move(options); }
    const Options& options() const { return m_opt; }

    // The lists; setting one clears its selection.
    void setSource(const QStringList& items);
    void setTarget(const QStringList& items);
    const QStringList& source() const { return m_source; }
    const QStringList& target() const { return m_target; }
    int total() const { return int(m_target.size()); }

    // Selections: rows outside the list are ignored; kept ascending.
    void setSourceSelection(const QList<int>& rows);
    void setTargetSelection(const QList<int>& rows);
    const QList<int>& sourceSelection() const { return m_sourceSel; }
    const QList<int>& targetSelection() const { return m_targetSel; }

    // The buttons. A double click on the source list is add(), one on the
    // target list is remove().
    Outcome add();
    Outcome remove();
    Outcome addAll();
    Outcome removeAll();
    // Every selected item moves one place and stays selected; when one of
    // them is already first (last), nothing moves at all.
    Outcome moveUp();
    Outcome moveDown();

    // The notices.
    static QString NothingToAddText();
    static QString NothingToDeleteText();

private:
    static QList<int> cleanRows(const QList<int>& rows, qsizetype size);
    QString appended(const QString& item) const;
    Outcome move(int delta);

    Options m_opt;
    QStringList m_source;
    QStringList m_target;
    QList<int> m_sourceSel;
    QList<int> m_targetSel;
};

} // namespace qv

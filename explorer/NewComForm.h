#pragma once
// The port type dialog ("Create new COM Port", "Change COM Port Type")
// without its widget: which types it lists, which it preselects, and the
// check of the chosen type against the systems selected on System Init.

#include "setup/Records.h"

#include <QString>
#include <QStringList>

namespace qv {

class NewComForm {
public:
    // `newPort`: a port being created (every type); otherwise the type of an
    // existing port changes within its family (`current` decides which).
    NewComForm(bool newPort, const QString& current);

    QString caption() const;
    const QStringList& items() const { return m_items; }
    // The current text when it is listed (case ignored), otherwise item 0.
    int preselected() const { return m_preselected; }

    // OK: an empty text when the type may be used, otherwise the error the
    // dialog shows (it stays open with no selection).
    static QString Check(const QString& type, const TGeneralSetup& general);

    // Every type a new port may take, and the two families.
    static QStringList AllTypes();
    static QStringList SerialTypes();
    static QStringList MuxTypes();
    static bool IsMuxType(const QString& type);

private:
    bool m_newPort;
    QStringList m_items;
    int m_preselected = 0;
};

} // namespace qv

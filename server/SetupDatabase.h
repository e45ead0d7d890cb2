#pragma once
// SetupDatabase: keeps a SetupStore in its settings file.
//
//   FILE            the settings file (INI, setup/SettingsFile.h), written
//                   whole at each checkpoint (atomic, previous copy FILE.bak)
//   FILE.journal    every acknowledged change since that checkpoint
//                   (setup/Journal.h), appended and flushed to disk before
//                   the change is applied and acknowledged
//
// The settings file records, in its section "QVSetupFile", the generation
// of the journal that continues it. Open loads the file and replays the
// journal of the same generation; a journal of an older generation is
// already contained in the file and is dropped. SaveSettings (Checkpoint)
// writes the file of generation N+1 and then starts the empty journal N+1,
// so a crash at any point leaves a file and journal that load to the
// complete setup.
//
// A settings file that cannot be parsed is reported and never overwritten:
// Open fails and the database stays closed. A file that names a section, or
// a key of a section, more than once loads (the later values win key by
// key, setup/IniDuplicates.h) and each such name is reported as a warning.

#include "setup/Journal.h"
#include "setup/SetupStore.h"

#include <QString>
#include <QStringList>

namespace qv {

class SetupDatabase {
public:
    explicit SetupDatabase(SetupStore& store);
    ~SetupDatabase();
    SetupDatabase(const SetupDatabase&) = delete;
    SetupDatabase& operator=(const SetupDatabase&) = delete;

    // Loads `iniPath` (a missing file starts a new, empty setup) and its
    // journal into the store, then records every further change of the store
    // and serves its SaveSettings. The store's IniFileName names the file.
    Status Open(const QString& iniPath);
    // Writes the whole setup to the settings file and starts a new journal.
    Status Checkpoint();
    // Stops recording (the store keeps its contents).
    void Close();

    bool isOpen() const { return m_open; }
    QString iniPath() const { return m_iniPath; }
    QString journalPath() const { return m_iniPath + QStringLiteral(".journal"); }
    quint64 generation() const { return m_generation; }
    // Changes replayed from the journal by the last Open.
    int replayed() const { return m_replayed; }
    // What the last Open found named more than once in the settings file.
    const QStringList& duplicates() const { return m_duplicates; }

    // The section and key of the settings file that hold the generation.
    static QString generationSection() { return QStringLiteral("QVSetupFile"); }
    static QString generationKey() { return QStringLiteral("Generation"); }

private:
    Status writeCheckpoint();

    SetupStore& m_store;
    Journal m_journal;
    QString m_iniPath;
    quint64 m_generation = 0;
    int m_replayed = 0;
    QStringList m_duplicates;
    bool m_open = false;
    bool m_broken = false; // a new journal could not be started after a checkpoint
};

} // namespace qv

/*
 * Keeps a SetupStore durable as an INI settings file plus a change journal, linked by a generation
 * number stored in the file. Open loads the file and replays the journal records written for that
 * same generation. It then opens the journal and installs two store hooks: every change is
 * appended to the journal, and every save writes a checkpoint. writeCheckpoint writes the whole
 * setup under the next generation and resets the journal to it. Close removes the hooks, and it
 * runs both from the destructor and at the start of Open.
 */
#include "server/SetupDatabase.h"

#include "setup/IniStream.h"

#include <QFileInfo>

namespace qv {

SetupDatabase::SetupDatabase(SetupStore& store) : m_store(store) {}

SetupDatabase::~SetupDatabase() {
    Close();
}

Status SetupDatabase::Open(const QString& iniPath) {
    Close();
    m_iniPath = iniPath;
    m_replayed = 0;
    m_duplicates.clear();

    // A missing file means generation 0 and an empty store, so its journal is replayed only if it
    // also has generation 0.
    quint64 generation = 0;
    if (QFileInfo::exists(iniPath)) {
        // The file's generation, checked before the setup is replaced.
        bool badGeneration = false;
        auto readGeneration = [&](const IniDocument& own) -> Status {
            for (const IniSection& sec : own.sections) {
                if (!KeyEquals(sec.name, generationSection()))
                    continue;
                for (const IniEntry& e : sec.entries) {
                    if (!KeyEquals(e.key, generationKey()))
                        continue;
                    bool ok = false;
                    generation = e.value.trimmed().toULongLong(&ok);
                    badGeneration = !ok;
                    if (!ok)
                        return Error{QStringLiteral("%1: [%2] %3 is not a number (\"%4\"); the "
                                                    "file is left as it is")
                                         .arg(iniPath, generationSection(), generationKey(), e.value)};
                }
            }
            return {};
        };
        m_store.setIniFileName(iniPath);
        if (Status s = m_store.LoadIniFile(iniPath, readGeneration, &m_duplicates); !s) {
            // Only a bad generation value returns its own message; any other load failure is
            // wrapped in a general one.
            if (badGeneration)
                return s;
            return Error{QStringLiteral("The settings file cannot be read and is left as it is: %1")
                             .arg(s.error())};
        }
        for (const QString& d : std::as_const(m_duplicates))
            qWarning("qvsetup: %s: %s", qPrintable(iniPath), qPrintable(d));
    } else {
        m_store.Clear();
        m_store.setIniFileName(iniPath);
    }

    Result<Journal::Contents> journal = Journal::Read(journalPath());
    if (!journal)
        return Error{QStringLiteral("The change journal cannot be read and is left as it is: %1")
                         .arg(journal.error())};
    // A journal from a newer generation is refused only when it holds records. An empty one is
    // opened again with this file's generation.
    if (journal->generation > generation && !journal->records.isEmpty())
        return Error{QStringLiteral("The change journal %1 continues a newer settings file "
                                    "(generation %2) than %3 (generation %4). Restore the newer "
                                    "file, or move the journal aside to serve this file as it is.")
                         .arg(journalPath())
                         .arg(journal->generation)
                         .arg(iniPath)
                         .arg(generation)};
    // Records from an older generation are skipped. A record that fails to apply is logged and
    // still counted, and the replay goes on.
    if (journal->generation == generation) {
        for (const QByteArray& change : journal->records) {
            if (Status s = m_store.ApplyChange(change); !s)
                qWarning("qvsetup: a recorded change was not applied again: %s",
                         qPrintable(s.error()));
            ++m_replayed;
        }
    }
    if (Status s = m_journal.Open(journalPath(), generation); !s)
        return Error{QStringLiteral("The change journal cannot be opened: %1").arg(s.error())};

    m_generation = generation;
    m_broken = false;
    m_open = true;
    // While m_broken is set, every change is refused, so no change is made that the journal could
    // not keep.
    m_store.setChangeSink([this](const QByteArray& change) -> Status {
        if (m_broken)
            return Error{QStringLiteral("the change journal is not available; save the settings "
                                        "to start a new one")};
        return m_journal.Append(change);
    });
    m_store.setSaveHandler([this] { return writeCheckpoint(); });
    return {};
}

Status SetupDatabase::Checkpoint() {
    if (!m_open)
        return Error{QStringLiteral("The setup database is not open")};
    // Through the store, so no change slips in between the file and the new journal.
    return m_store.SaveSettings();
}

Status SetupDatabase::writeCheckpoint() {
    // Written straight into the text: a large setup is not built as a
    // document first.
    const quint64 next = m_generation + 1;
    // For example, at generation 4 the file is written with generation 5, then the journal is
    // reset to 5. m_generation moves on only after the file is written, so a failed write keeps
    // the old file and journal paired.
    IniWriter text;
    text.section(generationSection());
    text.entry(generationKey(), QString::number(next));
    m_store.WriteIni(text);
    if (Status s = WriteFileAtomically(m_iniPath, text.take(), true); !s)
        return Error{QStringLiteral("The settings could not be saved: %1").arg(s.error())};
    m_generation = next;
    if (Status s = m_journal.Reset(next); !s) {
        // The file holds everything so far, but further changes could not be
        // made durable: refuse them until a checkpoint succeeds.
        m_broken = true;
        return Error{QStringLiteral("The settings were saved, but a new change journal could not "
                                    "be started: %1")
                         .arg(s.error())};
    }
    m_broken = false;
    return {};
}

void SetupDatabase::Close() {
    // The hooks are removed only if Open installed them, so the store keeps no hook referring to
    // this object after it is destroyed. The journal is closed either way.
    if (m_open) {
        m_store.setChangeSink(nullptr);
        m_store.setSaveHandler(nullptr);
    }
    m_journal.Close();
    m_open = false;
}

} // namespace qv

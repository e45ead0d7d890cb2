#pragma once
// The "Data Storage" page: one data store group ("1" to "5"). The kind of
// store, the days of data kept, the "store all" selections, and the kind's
// own settings: a folder of binary data files with the group's data files,
// a folder and file name of log, workbook or XML files, or a database with
// its login (a file path for an SQLite store, which has no login).
//
// A save writes the group record, puts the group into the data storage
// setup's group list (that key alone, read from the server right before)
// and hands the saved record to the desktop's group list, which rebuilds the
// group's server at once: broadcasts never reach old settings. Loading a
// group writes nothing.
//
// Data files (binary-file groups) go to the group's own server as the group
// list holds it; a group without a binary data file server there (new, its
// type changed and not saved, not connected) says so and calls nothing.
// Adding, activating, deactivating and deleting a file write the group's
// file list ("DataStoreGroup:N,BinaryFile") at once.

#include "explorer/DualListModel.h"
#include "explorer/PageModel.h"
#include "setup/Records.h"

#include <functional>

namespace qv {

class TGenServer;
class TFileServer;
class ExplorerTree;

struct DataStoreCopy {
    bool present = false;
    TDataStoreGroupSetup group;
};

// What the tree node of a saved group shows.
struct DataStoreNodeUpdate {
    QString name;
    QString itemType;   // the store type's name
    QString connection; // folder or database
    quint8 storeType = 0;
    qint32 dateModified = 0;
    bool enabled = true;
};

// The data file the page shows.
struct DataFileFields {
    QString Path;
    QString Name;
    QString Description;
    QString StartDate;
    QString EndDate;
    QString BaseTime;
    QString Interval;
    bool EndOfInterval = false;
    QStringList Sensors;
};

struct DataStorePageContext {
    // The setups the desktop holds (BinaryFilePath, LogPath, DataStoreDefined;
    // the primary store and the group list).
    TGeneralSetup* general = nullptr;
    TDataServerSetup* dataServer = nullptr;
    QString homeDir;
    // The explorer's station names.
    QStringList allStations;
    DataStoreCopy* copy = nullptr;
    // The server the group list holds for a group (null: none).
    std::function<TGenServer*(const QString& group)> groupServer;
    // The data sources the database box offers.
    std::function<QStringList()> dataSources;
    // Tries a login with the group's settings; false with the reason.
    std::function<bool(const TDataStoreGroupSetup& group, QString& err)> testLogin;
    std::function<void(const DataStoreNodeUpdate& update)> refreshNode;
    // The group was written: the group list takes the saved record (its
    // server rebuilt). Texts for the operator come back in `err`.
    std::function<void(const TDataStoreGroupSetup& group, QString& err)> groupSaved;
    // The "purge old data" broadcast.
    std::function<BroadcastResult()> purgeOldData;
};

class DataStorePage : public PageModel {
    Q_OBJECT
public:
    DataStorePage(PageContext ctx, DataStorePageContext pctx, QObject* parent = nullptr);
    ~DataStorePage() override;

    void LoadDataStorePage(const QString& name, bool paste = false);
    bool SaveDataStorePage(bool intoCopy = false);

    // The type rules, shown fields and enabling, for `type` (unknown as 0).
    void ShowStoreTypeFields(int type, bool paste);
    void ApplyStoreTypeRule(int type);

    // Data files.
    void RefreshDataFileList(bool connectOnly);
    void ShowDataFile(const QString& path);
    void ResetDataFile();
    bool SaveDataFile(bool intoCopy);
    bool DeleteDataFile();
    // The name dialog's answer comes through the page context's askName.
    bool AddLogbin2File();

    // Handlers.
    void cbxDataStoreTypeChange();
    void cbxAllStationsChange();
    void cbxBinaryFileChange();
    void edtBinaryPathExit();
    void sbtnArchiveClick();

    // The sensor list buttons (station.sensor items).
    void BitBtnAddClick();
    void BitBtnDeleteClick();
    void BitBtnAddAllClick();
    void BitBtnDeleteAllClick();
    void BitBtnUpClick();
    void BitBtnDownClick();
    void selectSensors(const QList<int>& rows);        // lbxAllSensors
    void selectFileSensors(const QList<int>& rows);    // lbxStationSensors
    const DualListModel& lists() const { return m_lists; }

    const TDataStoreGroupSetup& record() const { return m_rec; }
    const DataFileFields& dataFile() const { return m_file; }
    // A data file added by name that does not exist yet (created by the next save).
    bool dataFileNew() const { return m_fileNew; }
    // The data file controls have the focus (Delete acts on the file).
    bool dataFileFocused() const { return m_fileFocus; }
    void setDataFileFocused(bool focused) { m_fileFocus = focused; }

    void SetupChanged(const QString& name) override;
    void ControlExit(const QString& name) override;

    static QStringList StoreTypeItems();
    static QString StoreTypeName(int type);
    static bool IsDatabaseKind(int type);
    static bool IsFileKind(int type);
    // A data file name the page refuses ("/", "\", ",", control characters,
    // a leading point, empty); the reason, or empty when it is fine.
    static QString BadDataFileName(const QString& name);
    // Whether a database alias names an SQLite file (no login).
    static bool IsFileAlias(const QString& alias);
    static QString DeleteFileQuestion(const QString& name);
    static QString DeactivateFileQuestion(const QString& name);
    static QString BothNamingQuestion();
    static QString PrimaryReselectedNotice();
    static QString ArchiveQuestion();
    static QString NoFileServerText(const QString& group);

protected:
    bool savePage(bool intoCopy) override { return SaveDataStorePage(intoCopy); }

private:
    void buildFields();
    void fillStations();
    void showFileFields();
    void showLists();
    void afterButton(DualListModel::Outcome o, bool adding);
    TFileServer* fileServer(bool tell);
    QString dataFilePath(const QString& name) const;
    QString serverValue(const QString& keyPath) const;
    bool writeBinaryFiles(const QStringList& names);
    QString definitionText(const DataFileFields& f, TFileServer& server) const;
    int shownType() const;
    bool samePrimary(const TDataStoreGroupSetup& g) const;
    // A folder edit's path: empty is usable; "/" appended; a missing folder
    // is created when the operator agrees.
    bool CheckDirectory(QString& path);

    DataStorePageContext m_pctx;
    TDataStoreGroupSetup m_rec;
    DataFileFields m_file;
    QString m_loadedDefinition; // the shown file's layout as read
    DualListModel m_lists;
    bool m_fileNew = false;
    bool m_fileFocus = false;
    bool m_filePresent = false;
};

// The explorer's part of a group save: caption, type, connection, time,
// enabled icon, and the store-family flags.
bool RefreshDataStoreNode(ExplorerTree& tree, const DataStoreNodeUpdate& update);

} // namespace qv

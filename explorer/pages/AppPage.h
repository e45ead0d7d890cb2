#pragma once
// The base of the application pages (RTU server, link server, decoder, Mux
// and DDS): the pages that edit the desktop's held
// application setups, with folder fields and a run-program list.
//
// What they share: the folder fields (explorer/FolderFields.h) with their
// "Browse..." buttons by tag, the run-program "Browse..." button (the
// program chooser, appending to the run-program comma list), Copy Params /
// Paste Params storage, and the focus request of a single field.

#include "explorer/ExplorerTree.h"
#include "explorer/FolderFields.h"
#include "explorer/PageModel.h"
#include "explorer/SettingsCommands.h"
#include "setup/Records.h"

namespace qv {

// Copy Params / Paste Params storage of the application pages.
struct AppSetupCopies {
    bool rtuPresent = false;
    TRTUServerSetup rtu;
    TGeneralSetup general; // the RTU page's setup and table folders travel with it
    bool linkPresent = false;
    TPelorSetup link;
    bool decoderPresent = false;
    TDecoderSetup decoder;
    TGeneralSetup decoderGeneral; // the decoder page's general fields travel with it
    bool muxPresent = false;
    TMuxSetup mux;
    bool ddsPresent = false;
    TDDSSetup dds;
};

// What the application pages get from the desktop.
struct AppPageContext {
    // The setups the desktop holds; a load reads them, a save leaves what it wrote.
    AppSetups* setups = nullptr;
    QString homeDir;
    bool serverRemote = false;
    ChooseFolderFn chooseFolder;
    ChooseProgramFn chooseProgram;
    AppSetupCopies* copies = nullptr;
    // How a saved general setup reaches the server (and the desktop); by
    // default PutGeneralSetup on the page's server.
    std::function<Status(const TGeneralSetup&)> putGeneral;
    // A file or binary file data store is set up (the decoder's quality folder).
    bool hasFileStore = false;
    // The Mux page's flag: demodulator rows changed and not yet reported by
    // a Mux port save. Null: not kept.
    bool* demodChanged = nullptr;
};

class AppPage : public PageModel {
    Q_OBJECT
public:
    AppPage(PageContext ctx, AppPageContext actx, QObject* parent = nullptr);

    FolderFields& folders() { return m_folders; }
    // The folder "Browse..." buttons (tag 1, 2 or 3).
    bool BrowseFilePath(int tag);
    // The run-program "Browse..." button.
    bool BrowseRunProgram();
    // The Browse buttons work only with a dialog that shows the server's
    // files: not with a remote server, nor on a read-only page.
    bool browseEnabled() const;
    // Why they are off (empty when they are on or the page is read-only).
    QString browseHint() const;
    // The field of the run-program list.
    virtual QString runProgramField() const = 0;
    // The field names of the Browse buttons (tag order) and of the run-program one.
    QStringList browseButtons() const { return m_browseButtons; }
    QString runBrowseButton() const { return m_runBrowseButton; }
    // The button's tag (1 to 3); 0 for a field that is not a folder button.
    int browseTag(const QString& button) const;

    void ControlExit(const QString& name) override;
    // A button of the page other than the Browse buttons; false when the
    // page has no such button.
    virtual bool pressButton(const QString& name) {
        Q_UNUSED(name);
        return false;
    }
    // The operator clicked a row of a list box (after its selection moved).
    virtual void rowClicked(const QString& list) { Q_UNUSED(list); }
    // Restore Params: the page loaded again from the setup server, unmodified.
    // False when the page has no such reload.
    virtual bool RestoreParams() { return false; }

signals:
    // A single field should take the focus.
    void fieldFocusRequested(const QString& name);

protected:
    // A folder edit and its Browse button.
    void addFolderField(const QString& edit, const QString& button, const QList<int>& tags,
                        bool appendAsItem = false);
    void addRunProgramField(const QString& edit, const QString& button);
    Status putGeneral(const TGeneralSetup& g);
    // A 16-bit unsigned number read with "%w"; a text that does not scan
    // completely (or above 65535) is red.
    bool readWord(const QString& name, quint16& out);

    AppPageContext m_actx;
    FolderFields m_folders;

private:
    QStringList m_browseButtons;
    QHash<QString, int> m_buttonTags;
    QString m_runBrowseButton;
};

} // namespace qv

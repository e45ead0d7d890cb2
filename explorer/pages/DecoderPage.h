#pragma once
// The decoder page ("QV Decode"): the decoder's settings, the general
// setup's decode-to-local-time, GMT offset and table folder, and the channel
// table (which GOES channel carries which message format).
//
// A save sends one batch: the loaded channel keys that no row keeps are
// deleted, the rows written, the decoder setup put and the general setup
// put with only the page's fields laid over the server's current record (a
// station another desktop added meanwhile stays). When the batch is refused
// nothing changes at the server and the page keeps its rows.

#include "explorer/pages/AppPage.h"
#include "explorer/pages/GoesTables.h"

namespace qv {

class DecoderPage : public AppPage {
    Q_OBJECT
public:
    DecoderPage(PageContext ctx, AppPageContext actx, QObject* parent = nullptr);

    void LoadDecoderPage(bool paste = false);
    bool SaveDecoderPage(bool intoCopy = false);
    // Rebuilds the channel rows from the server.
    void FillChannelList();

    // The channel editor.
    bool btnChannelAddClick();
    bool btnChannelDeleteClick();
    bool btnChannelUpdateClick();
    void ChannelListBoxClick();
    // Normalises the channel edit and checks it; with `duplicates`, a row
    // other than `ownRow` holding the same channel fails.
    bool ValidateChannel(bool duplicates = true, int ownRow = -1);

    const QList<ChannelRow>& channelRows() const { return m_rows; }
    const QStringList& channelKeys() const { return m_keys; }
    // The GMT offset the load showed.
    int loadedGmtOffset() const { return m_loadedGmt; }

    bool RestoreParams() override;
    QString runProgramField() const override { return QStringLiteral("edtDecoderRun"); }
    bool pressButton(const QString& name) override;
    void rowClicked(const QString& list) override;

protected:
    bool savePage(bool intoCopy) override { return SaveDecoderPage(intoCopy); }
    void applyRules() override;

private:
    void showRows(int select);
    QList<ChannelRow> m_rows;
    QStringList m_keys; // the channel keys the last fill read
    int m_loadedGmt = 0;
};

// The position of the failed entry in a refused batch's error, or -1.
int FailedBatchEntry(const QString& error);

} // namespace qv

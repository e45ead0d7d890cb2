#pragma once
// The Mux page ("QV Mux"): the settings of the mux that takes GOES messages
// from a DDRGS or DRGS receiver, and the demodulator table (which
// demodulator listens on which channel, where, how fast).
//
// The port, DDRGS type, baud and IP port belong to the Mux port's page; this
// page shows them and never writes them. A save sends one batch: the loaded
// demodulator keys that no row keeps are deleted, each row's demodulator and
// channel format written, and the page's fields put over the server's
// current Mux setup. Any change of the rows sets the demod-changed flag
// that the Mux port save reports and clears.

#include "explorer/pages/AppPage.h"
#include "explorer/pages/GoesTables.h"

namespace qv {

// The DDRGS types ("MUX,DDRGSType").
enum DdrgsType { DdrgsNone = 0, Ddrgs100Bps = 1, DdrgsHdr = 2, DrgsDsr = 3 };

class MuxPage : public AppPage {
    Q_OBJECT
public:
    MuxPage(PageContext ctx, AppPageContext actx, QObject* parent = nullptr);

    void LoadMuxPage(bool paste = false);
    bool SaveMuxPage(bool intoCopy = false);
    void FillDemodList();

    // The demodulator editor.
    bool btnAddDemodClick();
    bool btnDeleteDemodClick();
    bool btnUpdateDemodClick();
    void DemodListBoxClick();
    // The rows selected in the list (the list shows several when the
    // operator extends the selection); the first is the list's row.
    void selectDemodRows(QList<int> rows);
    // Normalises and checks the editor's fields by the DDRGS type; with
    // `duplicates`, a row other than `ownRow` with the same number fails.
    bool ValidateDemod(bool duplicates, int ownRow = -1);

    const QList<DemodRow>& demodRows() const { return m_rows; }
    const QStringList& demodKeys() const { return m_keys; }

    bool RestoreParams() override;
    QString runProgramField() const override { return QStringLiteral("edtMuxRun"); }
    bool pressButton(const QString& name) override;
    void rowClicked(const QString& list) override;

protected:
    bool savePage(bool intoCopy) override { return SaveMuxPage(intoCopy); }
    void applyRules() override;

private:
    int ddrgsType() const;
    void showRows(int select);
    void setDemodChanged();
    DemodRow editorRow() const;
    QList<DemodRow> m_rows;
    QStringList m_keys; // the demodulator keys the last fill read
    QList<int> m_selected; // several selected rows, sorted; empty: the list's row alone
};

QString MuxPortMissingText();
QString RawCopiesQuestion(int copies);
QString RawCopiesDeleteNotice();

} // namespace qv

#pragma once
// The "Poll Group" page's widgets (tbsPolling): the group's fields and the
// two station lists with the list buttons between them. Both lists take
// several rows at once; a double click on all stations adds, one on the
// group's stations removes.

#include "app/PageWidget.h"
#include "explorer/pages/PollGroupPage.h"

class QListWidget;

namespace qv {

class PollGroupPageWidget : public PageWidget {
    Q_OBJECT
public:
    PollGroupPageWidget(PollGroupPage* model, QWidget* parent = nullptr);
    ~PollGroupPageWidget() override;
    PollGroupPage* model() const { return m_model; }

protected:
    void bind(const PageField& f, QWidget* w) override;

private:
    void build();
    // The model's selection back into a list after the list was redrawn.
    void showSelection(const QString& name);
    QList<int> selectedRows(QListWidget* list) const;

    PollGroupPage* m_model;
    bool m_selecting = false;
};

} // namespace qv

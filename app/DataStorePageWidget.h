#pragma once
// The "Data Storage" page's widgets (tbsDataStore): the group's type, limit
// and "store all" boxes, then the four settings groups (binary data files
// with their sensor lists, log/workbook/XML files, the database). The data
// file controls tell the model when they hold the focus, so that Delete
// acts on the shown data file.

#include "app/PageWidget.h"
#include "explorer/pages/DataStorePage.h"

class QListWidget;

namespace qv {

class DataStorePageWidget : public PageWidget {
    Q_OBJECT
public:
    DataStorePageWidget(DataStorePage* model, QWidget* parent = nullptr);
    ~DataStorePageWidget() override;
    DataStorePage* model() const { return m_model; }

protected:
    void bind(const PageField& f, QWidget* w) override;
    ValidatedEdit::Kind validatedKind(const QString& name) const override;

private:
    void build();
    void showSelection(const QString& name);
    QList<int> selectedRows(QListWidget* list) const;

    DataStorePage* m_model;
    bool m_selecting = false;
};

} // namespace qv

#pragma once
// The rows of the Find page's result grid: file name, location, categories, tags, and the two
// dates (shown as the user's language writes dates), one row per document found. Read only; the
// view sorts through a proxy.
#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "index/search.h"

namespace folimo::ui {

class ResultTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    enum Column { FileName, Location, Categories, Tags, Created, Modified, ColumnCount };
    // The text a column sorts by: the shown one, but a date's stored text (YYYY-MM-DD).
    static constexpr int SortRole = Qt::UserRole;

    void setRows(std::vector<ResultRow> rows);
    void clear() { setRows({}); }
    void setColumnTitles(const QStringList& titles);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ResultRow> rows_;
    QStringList titles_;
};

}  // namespace folimo::ui

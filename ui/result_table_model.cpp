/*
 * Serves the search results to a Qt view as text, one ResultRow per row. setRows replaces the
 * whole list at once, and data then converts a field whenever the view asks for a cell. The titles
 * are set separately, so they can change while the rows stay.
 */
#include "ui/result_table_model.h"

#include "ui/qt_text.h"

namespace folimo::ui {

void ResultTableModel::setRows(std::vector<ResultRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void ResultTableModel::setColumnTitles(const QStringList& titles) {
    titles_ = titles;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

int ResultTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells in a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    const ResultRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
        case FileName: return Q(row.fileName);
        case Location: return Q(row.location);
        case Categories: return Q(row.categories);
        case Tags: return Q(row.tags);
        case Created: return Q(row.created);
        case Modified: return Q(row.modified);
        default: return {};
    }
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A column without a title falls through to Qt's default, its number counted from 1: with four
    // titles, section 4 shows 5.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles_.size()) {
        return titles_[section];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace folimo::ui

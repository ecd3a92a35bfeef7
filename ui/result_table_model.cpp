/*
 * Serves a list of found documents to Qt's views as a flat, read-only table. setRows swaps in a
 * whole new result, and the views then fetch each cell through data, which gives dates in one form
 * for display and another for sorting. Column titles are set separately and survive a change of
 * rows.
 */
#include "ui/result_table_model.h"

#include <QDate>
#include <QLocale>

#include "ui/qt_text.h"

namespace folimo::ui {

void ResultTableModel::setRows(std::vector<ResultRow> rows) {
    // The reset brackets the swap so that views drop their old indexes and selection and read the
    // row count anew.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void ResultTableModel::setColumnTitles(const QStringList& titles) {
    titles_ = titles;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

int ResultTableModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

namespace {

// A stored date (YYYY-MM-DD) as the user's language writes dates; a text that is no such date as
// it is stored.
QString DateText(const std::string& stored) {
    const QDate date = QDate::fromString(Q(stored), Qt::ISODate);
    return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : Q(stored);
}

}  // namespace

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
    if ((role != Qt::DisplayRole && role != SortRole) || !index.isValid() || index.row() >= rowCount()) return {};
    const ResultRow& row = rows_[static_cast<std::size_t>(index.row())];
    // Dates sort by their stored text, which runs from year to day.
    const bool shown = role == Qt::DisplayRole;
    switch (index.column()) {
        case FileName: return Q(row.fileName);
        case Location: return Q(row.location);
        case Categories: return Q(row.categories);
        case Tags: return Q(row.tags);
        // As text "2023-12-31" sorts before "2024-01-01", whereas a US short form such as
        // "12/31/23" would sort after "1/1/24".
        case Created: return shown ? DateText(row.created) : Q(row.created);
        case Modified: return shown ? DateText(row.modified) : Q(row.modified);
        default: return {};
    }
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles_.size()) {
        return titles_[section];
    }
    // A section without a title gets the base class's number, counted from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace folimo::ui

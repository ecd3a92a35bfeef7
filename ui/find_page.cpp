// The Find page: search by tag or part of the path, by category, and the result grid.
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>
#include <chrono>

#include "core/separator.h"
#include "index/search.h"
#include "ui/filter_dialog.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"

namespace folimo::ui {
namespace fs = std::filesystem;

void MainWindow::wireFindPage() {
    filterDialog_ = new FilterDialog(this);
    connect(filterButton_, &QToolButton::clicked, this, [this] { openFilterDialog(); });
    connect(searchButton_, &QToolButton::clicked, this, [this] { SearchTag(); });
    connect(categoryBox_, &QComboBox::activated, this, [this](int index) { chooseCategory(index); });
    searchEdit_->installEventFilter(this);
    connect(searchEdit_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!typedNotBackspace_) return;
        // Completed from the tags of the index, in their order; the completion stays selected
        // so that typing on replaces it.
        if (const auto completed = AutoComplete(S(text), tables_.AllTagNames())) {
            const int typed = text.size();
            searchEdit_->setText(Q(*completed));
            searchEdit_->setSelection(typed, searchEdit_->text().size() - typed);
        }
    });
    resultGrid_->setSortingEnabled(true);
    connect(resultGrid_, &QTableWidget::cellDoubleClicked, this, [this] { openResultDocument(); });
    const auto on = [this](const char* english, void (MainWindow::*handler)()) {
        QAction* a = menuAction(3, english);
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, handler);
    };
    on("Open Document (double click)", &MainWindow::openResultDocument);
    on("Navigate to organizer", &MainWindow::showResultInOrganizer);
    on("Open location in file manager", &MainWindow::openResultLocation);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchEdit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        typedNotBackspace_ = key != Qt::Key_Backspace;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SearchTag();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::SearchTag() {
    if (searchEdit_->text().isEmpty() || building()) return;
    showResults(folimo::SearchTag(tables_, S(searchEdit_->text())));
}

void MainWindow::openFilterDialog() {
    if (building()) return;
    TagList tags = TagList(CurrentSeparator()), groups = TagList(CurrentSeparator());
    tags.addAll(tables_.AllTagNames());
    groups.addAll(tables_.AllGroupNames());
    filterDialog_->allTags = tags.tags();
    filterDialog_->allCategories = groups.tags();
    if (onFilterDialog) QMetaObject::invokeMethod(this, [this] { onFilterDialog(*filterDialog_); }, Qt::QueuedConnection);
    filterDialog_->exec();  // the filter is computed however the dialog was closed
    const FilterOutcome outcome = folimo::FilterResults(tables_, filterDialog_->options());
    if (outcome.show) showResults(outcome.files);
}

void MainWindow::chooseCategory(int index) {
    if (index < 0 || categoryBox_->itemText(index).isEmpty() || building()) return;
    showResults(SearchCategory(tables_, S(categoryBox_->itemText(index))));
}

void MainWindow::showResults(const TagList& files) {
    const ResultList list = folimo::MakeResultList(tables_, files.tags());
    const auto start = std::chrono::steady_clock::now();
    resultGrid_->setSortingEnabled(false);
    resultGrid_->setUpdatesEnabled(false);
    resultGrid_->clearContents();
    resultGrid_->setRowCount(static_cast<int>(list.rows.size()));
    for (int r = 0; r < static_cast<int>(list.rows.size()); ++r) {
        const ResultRow& row = list.rows[static_cast<std::size_t>(r)];
        const QString cells[] = {Q(row.fileName), Q(row.location), Q(row.categories), Q(row.tags), Q(row.created), Q(row.modified)};
        for (int c = 0; c < 6; ++c) resultGrid_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // Columns as wide as their contents (at least the titles), the last one filling the rest.
    if (list.rows.size() <= 2000) {
        resultGrid_->resizeColumnsToContents();
        for (int c = 0; c < 5; ++c) resultGrid_->setColumnWidth(c, resultGrid_->columnWidth(c) + 16);  // room for the sort mark
    }
    resultGrid_->setUpdatesEnabled(true);
    resultGrid_->setSortingEnabled(true);
    const double seconds = list.seconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    setStatus(tr("%1 document(s) found in %2 seconds.").arg(list.rows.size()).arg(QLocale().toString(seconds, 'f', 3)));
}

void MainWindow::openResultDocument() {
    const int row = resultGrid_->currentRow();
    if (row < 0 || !resultGrid_->item(row, 0)) return;
    openPath(resultGrid_->item(row, 1)->text() + resultGrid_->item(row, 0)->text());  // a failure is not told
}

void MainWindow::openResultLocation() {
    const int row = resultGrid_->currentRow();
    if (row < 0 || !resultGrid_->item(row, 1)) return;
    openPath(resultGrid_->item(row, 1)->text());
}

void MainWindow::showResultInOrganizer() {
    const int row = resultGrid_->currentRow();
    if (row < 0 || !resultGrid_->item(row, 1)) return;
    const QString location = resultGrid_->item(row, 1)->text();
    pages_->setCurrentIndex(0);
    selectFolder(location);
}

}  // namespace folimo::ui

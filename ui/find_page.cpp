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

void TForm1::wireFindPage() {
    form3_ = new TForm3(this);
    connect(BitBtn4, &QToolButton::clicked, this, [this] { FilterResults(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SearchTag(); });
    connect(ComboBox1, &QComboBox::activated, this, [this](int index) { ComboBox1Change(index); });
    Edit2->installEventFilter(this);
    connect(Edit2, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!typedNotBackspace_) return;
        // Completed from the tags of the index, in their order; the completion stays selected
        // so that typing on replaces it.
        if (const auto completed = AutoComplete(S(text), tables_.AllTagNames())) {
            const int typed = text.size();
            Edit2->setText(Q(*completed));
            Edit2->setSelection(typed, Edit2->text().size() - typed);
        }
    });
    StringGrid1->setSortingEnabled(true);
    connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, [this] { OpenDocumentFromResultList(); });
    const auto on = [this](const char* english, void (TForm1::*handler)()) {
        QAction* a = menuAction(3, english);
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, handler);
    };
    on("Open Document (double click)", &TForm1::OpenDocumentFromResultList);
    on("Navigate to organizer", &TForm1::NavigateFromResultListToOrganizer);
    on("Open location in file manager", &TForm1::OpenLocationFromResultList);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit2 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        typedNotBackspace_ = key != Qt::Key_Backspace;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SearchTag();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::SearchTag() {
    if (Edit2->text().isEmpty() || building()) return;
    Ergebnisliste(folimo::SearchTag(tables_, S(Edit2->text())));
}

void TForm1::FilterResults() {
    if (building()) return;
    TagList tags = TagList(CurrentSeparator()), groups = TagList(CurrentSeparator());
    tags.addAll(tables_.AllTagNames());
    groups.addAll(tables_.AllGroupNames());
    form3_->AllTags = tags.tags();
    form3_->AllGroups = groups.tags();
    if (onFilterDialog) QMetaObject::invokeMethod(this, [this] { onFilterDialog(*form3_); }, Qt::QueuedConnection);
    form3_->exec();  // the filter is computed however the dialog was closed
    const FilterOutcome outcome = folimo::FilterResults(tables_, form3_->options());
    if (outcome.show) Ergebnisliste(outcome.files);
}

void TForm1::ComboBox1Change(int index) {
    if (index < 0 || ComboBox1->itemText(index).isEmpty() || building()) return;
    Ergebnisliste(SearchCategory(tables_, S(ComboBox1->itemText(index))));
}

void TForm1::Ergebnisliste(const TagList& files) {
    const ResultList list = folimo::MakeResultList(tables_, files.tags());
    const auto start = std::chrono::steady_clock::now();
    StringGrid1->setSortingEnabled(false);
    StringGrid1->setUpdatesEnabled(false);
    StringGrid1->clearContents();
    StringGrid1->setRowCount(static_cast<int>(list.rows.size()));
    for (int r = 0; r < static_cast<int>(list.rows.size()); ++r) {
        const ResultRow& row = list.rows[static_cast<std::size_t>(r)];
        const QString cells[] = {Q(row.fileName), Q(row.location), Q(row.categories), Q(row.tags), Q(row.created), Q(row.modified)};
        for (int c = 0; c < 6; ++c) StringGrid1->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // Columns as wide as their contents (at least the titles), the last one filling the rest.
    if (list.rows.size() <= 2000) {
        StringGrid1->resizeColumnsToContents();
        for (int c = 0; c < 5; ++c) StringGrid1->setColumnWidth(c, StringGrid1->columnWidth(c) + 16);  // room for the sort mark
    }
    StringGrid1->setUpdatesEnabled(true);
    StringGrid1->setSortingEnabled(true);
    const double seconds = list.seconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    setStatus(tr("%1 document(s) found in %2 seconds.").arg(list.rows.size()).arg(QLocale().toString(seconds, 'f', 3)));
}

void TForm1::OpenDocumentFromResultList() {
    const int row = StringGrid1->currentRow();
    if (row < 0 || !StringGrid1->item(row, 0)) return;
    openPath(StringGrid1->item(row, 1)->text() + StringGrid1->item(row, 0)->text());  // a failure is not told
}

void TForm1::OpenLocationFromResultList() {
    const int row = StringGrid1->currentRow();
    if (row < 0 || !StringGrid1->item(row, 1)) return;
    openPath(StringGrid1->item(row, 1)->text());
}

void TForm1::NavigateFromResultListToOrganizer() {
    const int row = StringGrid1->currentRow();
    if (row < 0 || !StringGrid1->item(row, 1)) return;
    const QString location = StringGrid1->item(row, 1)->text();
    PageControl1->setCurrentIndex(0);
    selectFolder(location);
}

}  // namespace folimo::ui

/*
 * Runs the three kinds of search and shows what they find in one grid. Typed text, a chosen
 * category and the filter dialog each store their query in lastSearch_ as a function and pass the
 * files found to showResults, so that refreshResults can ask the index again later. Typed and
 * category search each empty the other's control. The grid shows the result model through a
 * sorting proxy, and the row commands read the current row from that proxy. The index tables, the
 * status line and the opening of documents are reached through the MainWindow, which the page
 * holds by reference.
 */
#include "ui/find_page.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "core/separator.h"
#include "index/search.h"
#include "ui/filter_dialog.h"
#include "ui/inline_completion.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"
#include "ui/result_table_model.h"

namespace folimo::ui {

// The order counts: createResultView adds the grid to the layout that createSearchBar makes, and
// the connections need the widgets of both.
FindPage::FindPage(MainWindow& window) : window_(window) {
    createSearchBar();
    createResultView();
    filterDialog_ = new FilterDialog(this);
    connect(filterButton_, &QToolButton::clicked, this, [this] { openFilterDialog(); });
    connect(searchButton_, &QToolButton::clicked, this, [this] { searchTyped(); });
    connect(searchEdit_, &QLineEdit::returnPressed, this, [this] { searchTyped(); });
    // activated comes only from the user's choice, not from setCurrentIndex, so emptying or
    // refilling the box in code starts no search.
    connect(categoryBox_, &QComboBox::activated, this, [this](int index) { chooseCategory(index); });
    connect(resultView_, &QTableView::doubleClicked, this, [this] { openResultDocument(); });
}

void FindPage::createSearchBar() {
    auto* page = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    findLabel_ = new QLabel;
    searchEdit_ = new QLineEdit;
    completer_ = AddInlineCompletion(searchEdit_);
    categoryLabel_ = new QLabel;
    categoryBox_ = new QComboBox;
    findLabel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    categoryLabel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    searchButton_ = new QToolButton;
    searchButton_->setIcon(QIcon::hasThemeIcon(QStringLiteral("edit-find"))
                               ? QIcon::fromTheme(QStringLiteral("edit-find"))
                               : style()->standardIcon(QStyle::SP_FileDialogContentsView));
    filterButton_ = new QToolButton;
    filterButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    bar->addWidget(findLabel_);
    bar->addWidget(searchEdit_, 1);
    bar->addWidget(searchButton_);
    bar->addWidget(categoryLabel_);
    bar->addWidget(categoryBox_, 1);
    bar->addWidget(filterButton_);
    page->addLayout(bar);
}

void FindPage::createResultView() {
    results_ = new ResultTableModel(this);
    sortedResults_ = new QSortFilterProxyModel(this);
    sortedResults_->setSourceModel(results_);
    sortedResults_->setSortRole(ResultTableModel::SortRole);
    sortedResults_->setSortCaseSensitivity(Qt::CaseInsensitive);
    sortedResults_->setSortLocaleAware(true);
    resultView_ = new QTableView;
    resultView_->setModel(sortedResults_);
    resultView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    resultView_->horizontalHeader()->setStretchLastSection(true);
    resultView_->verticalHeader()->hide();
    resultView_->setWordWrap(false);
    resultView_->setSortingEnabled(true);
    // By name, A to Z, until the user clicks another column (a header marks Z to A by default).
    resultView_->horizontalHeader()->setSortIndicator(ResultTableModel::FileName, Qt::AscendingOrder);
    static_cast<QVBoxLayout*>(layout())->addWidget(resultView_, 1);

    auto* menu = new QMenu(resultView_);
    resultView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(resultView_, &QWidget::customContextMenuRequested, menu,
            [this, menu](const QPoint& at) { menu->popup(resultView_->viewport()->mapToGlobal(at)); });
    // Makes one command for both the menu and the keyboard. Its text stays empty until
    // retranslate() sets it.
    const auto entry = [this, menu](const QKeySequence& key, void (FindPage::*command)()) {
        QAction* action = menu->addAction(QString());
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);  // while the grid has the focus
        // A widget shortcut answers to the widget the action was added to, so the grid needs the
        // action as well as the menu.
        resultView_->addAction(action);
        connect(action, &QAction::triggered, this, command);
        return action;
    };
    resultActions_.openDocument = entry(QKeySequence(Qt::CTRL | Qt::Key_Return), &FindPage::openResultDocument);
    resultActions_.showInOrganizer = entry(QKeySequence(Qt::CTRL | Qt::Key_O), &FindPage::showResultInOrganizer);
    menu->addSeparator();
    resultActions_.openLocation = entry(QKeySequence(Qt::Key_F5), &FindPage::openResultLocation);
    // They act on the current result: off while there is none.
    const auto follow = [this] {
        const bool any = resultView_->currentIndex().isValid();
        for (QAction* action :
             {resultActions_.openDocument, resultActions_.showInOrganizer, resultActions_.openLocation})
            action->setEnabled(any);
    };
    connect(resultView_->selectionModel(), &QItemSelectionModel::currentChanged, this, follow);
    // A model reset drops the current row without currentChanged, so it needs a connection of its
    // own.
    connect(sortedResults_, &QAbstractItemModel::modelReset, this, follow);
    follow();
}

void FindPage::retranslate(bool german) {
    findLabel_->setText(tr("Tag or part of file name:"));
    searchEdit_->setToolTip(tr("A word that begins with - leaves out the documents carrying that tag: invoice -paid"));
    categoryLabel_->setText(tr("Category:"));
    searchButton_->setToolTip(tr("Find the documents (Enter)"));
    filterButton_->setToolTip(tr("Filter the documents by tags, categories, dates and types…"));
    resultActions_.openDocument->setText(tr("&Open Document"));
    resultActions_.showInOrganizer->setText(tr("&Show in Organizer"));
    resultActions_.openLocation->setText(tr("Open &Location in File Manager"));
    // One title per column, in the column order of the model; the first three follow the flag, the
    // others go through tr().
    results_->setColumnTitles({german ? QStringLiteral("Dateiname") : QStringLiteral("Filename"),
                               german ? QStringLiteral("Ablageort") : QStringLiteral("Location"),
                               german ? QStringLiteral("Kategorien") : QStringLiteral("Categories"), tr("Tags"),
                               tr("Created"), tr("Modified")});
    filterDialog_->retranslate();
}

void FindPage::fillCategories() {
    categoryBox_->clear();
    for (const std::string& category : window_.pool().categories()) categoryBox_->addItem(Q(category));
    // The first entry added to an empty box becomes current by itself, which this undoes.
    categoryBox_->setCurrentIndex(-1);  // none chosen until the user chooses one
}

void FindPage::updateCompletions() { SetCompletions(completer_, window_.tables().AllTagNames()); }

void FindPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateCompletions();
}

void FindPage::clearResults() {
    results_->clear();
    // With no search remembered, refreshResults() does nothing until the next one.
    lastSearch_ = nullptr;
}

void FindPage::refreshResults() {
    if (!lastSearch_) return;
    // showResults writes the count and time to the status line; a refresh is not a new search, so
    // the earlier text is put back.
    const QString status = window_.statusText();
    showResults(lastSearch_());
    window_.setStatus(status);
}

void FindPage::searchTyped() {
    if (searchEdit_->text().isEmpty() || window_.building()) return;
    // The function keeps its own copy of the text, so typing on does not change a later refresh,
    // while the tables are fetched anew at each run.
    lastSearch_ = [this, text = S(searchEdit_->text())] { return SearchTyped(window_.tables(), text); };
    categoryBox_->setCurrentIndex(-1);  // the results are no longer those of a category
    showResults(lastSearch_());
}

void FindPage::chooseCategory(int index) {
    // No choice, a blank entry or an index still being built leaves the shown results and
    // lastSearch_ as they are.
    if (index < 0 || categoryBox_->itemText(index).isEmpty() || window_.building()) return;
    searchEdit_->clear();  // the results are no longer those of the typed text
    lastSearch_ = [this, category = S(categoryBox_->itemText(index))] {
        return SearchCategory(window_.tables(), category);
    };
    showResults(lastSearch_());
}

void FindPage::openFilterDialog() {
    if (window_.building()) return;
    TagList tags = TagList(CurrentSeparator()), groups = TagList(CurrentSeparator());
    tags.addAll(window_.tables().AllTagNames());
    groups.addAll(window_.tables().AllGroupNames());
    filterDialog_->allTags = tags.tags();
    filterDialog_->allCategories = groups.tags();
    // exec() blocks, so the call is queued and runs in the dialog's own event loop, after it has
    // opened.
    if (onFilterDialog)
        QMetaObject::invokeMethod(
            this, [this] { onFilterDialog(*filterDialog_); }, Qt::QueuedConnection);
    if (filterDialog_->exec() != QDialog::Accepted) return;  // cancelled: the results stay
    const FilterOutcome outcome = FilterResults(window_.tables(), filterDialog_->options());
    // Without show, the grid and the last search both stay as they were.
    if (!outcome.show) return;
    // The options are copied: the dialog keeps being used, and its category ticks are cleared at
    // the next opening, yet a refresh repeats this filter.
    lastSearch_ = [this, options = filterDialog_->options()] { return FilterResults(window_.tables(), options).files; };
    showResults(outcome.files);
}

void FindPage::showResults(const TagList& files) {
    ResultList list = MakeResultList(window_.tables(), files.tags());
    // Times only what follows; the part spent in MakeResultList comes in list.seconds.
    const auto start = std::chrono::steady_clock::now();
    // Taken now because the rows are moved into the model below.
    const std::size_t found = list.rows.size();
    // Columns as wide as their contents (at least the titles), the last one filling the rest.
    // Measured without the sort mark, for which each column gets the same room.
    resultView_->setSortingEnabled(false);
    results_->setRows(std::move(list.rows));
    // 2000 rows are still measured; from 2001 on the columns keep the widths they had.
    if (found <= 2000) {
        resultView_->resizeColumnsToContents();
        for (int c = 0; c < ResultTableModel::Modified; ++c) {
            // The width was measured afresh just before, so the 16 pixels do not add up over
            // searches: 100 becomes 116 each time. The last column is left out, as it stretches.
            resultView_->setColumnWidth(c, resultView_->columnWidth(c) + 16);
        }
    }
    resultView_->setSortingEnabled(true);  // sorts as the header marks, as the user left it
    // Both parts are in seconds and shown as whole milliseconds: 0.0124 appears as 12.
    const double seconds =
        list.seconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    window_.setStatus(
        tr("%n document(s) found in %1 ms.", "", Count(found)).arg(QLocale().toString(seconds * 1000, 'f', 0)));
}

QString FindPage::currentCell(int column) const {
    const QModelIndex current = resultView_->currentIndex();
    if (!current.isValid()) return {};
    // The row is a row of the sorted view, so the cell is read from the proxy; the same number in
    // results_ may be another document.
    return sortedResults_->index(current.row(), column).data().toString();
}

void FindPage::openResultDocument() {
    const QString name = currentCell(ResultTableModel::FileName);
    if (name.isEmpty()) return;
    // Joined as they stand, so the location has to end with a separator.
    window_.openDocument(currentCell(ResultTableModel::Location) + name);
}

void FindPage::openResultLocation() {
    const QString location = currentCell(ResultTableModel::Location);
    if (location.isEmpty()) return;
    window_.openPath(location);
}

void FindPage::showResultInOrganizer() {
    const QString location = currentCell(ResultTableModel::Location);
    if (location.isEmpty()) return;
    window_.showInOrganizer(location, currentCell(ResultTableModel::FileName));
}

}  // namespace folimo::ui

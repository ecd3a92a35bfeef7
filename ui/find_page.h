#pragma once
// The Find page: search by tag or part of the path (a word typed with a leading '-' leaving out
// the documents with that tag), by category, or with the filter dialog, and the grid of the
// documents found with its row commands.
#include <QWidget>
#include <functional>

#include "core/taglist.h"

class QAction;
class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class QToolButton;

namespace folimo::ui {

class FilterDialog;
class MainWindow;
class ResultTableModel;

class FindPage : public QWidget {
    Q_OBJECT

public:
    explicit FindPage(MainWindow& window);

    struct ResultActions {
        QAction* openDocument;
        QAction* showInOrganizer;
        QAction* openLocation;
    };
    const ResultActions& resultActions() const { return resultActions_; }

    QLineEdit* searchField() const { return searchEdit_; }
    QComboBox* categoryBox() const { return categoryBox_; }
    QTableView* resultView() const { return resultView_; }
    FilterDialog* filterDialog() const { return filterDialog_; }
    // Called with the filter dialog once it is shown; tests set it up and close it here.
    std::function<void(FilterDialog&)> onFilterDialog;

    // Sets every text again; `german` for the titles set by code for each language.
    void retranslate(bool german);
    // The categories of the pool in the category box, and the index's tags for completion.
    void fillCategories();
    void updateCompletions();
    void clearResults();
    // Shows the result of the last search again, as the index holds it now.
    void refreshResults();

    // The searches: the typed text (as SearchTyped reads it), a category, the filter dialog.
    void searchTyped();
    void chooseCategory(int index);
    void openFilterDialog();
    // The row commands, on the current row.
    void openResultDocument();
    void openResultLocation();
    void showResultInOrganizer();

protected:
    // The index's tags may have changed meanwhile: completion offers them as they are now.
    void showEvent(QShowEvent* event) override;

private:
    // The last search, run again when the index changes.
    std::function<TagList()> lastSearch_;
    void createSearchBar();
    void createResultView();
    void showResults(const TagList& files);
    // The current row's cell of the column, empty when there is none.
    QString currentCell(int column) const;

    MainWindow& window_;
    QLabel* findLabel_ = nullptr;
    QLineEdit* searchEdit_ = nullptr;
    QCompleter* completer_ = nullptr;
    QLabel* categoryLabel_ = nullptr;
    QComboBox* categoryBox_ = nullptr;
    QToolButton* searchButton_ = nullptr;
    QToolButton* filterButton_ = nullptr;
    ResultTableModel* results_ = nullptr;
    QSortFilterProxyModel* sortedResults_ = nullptr;
    QTableView* resultView_ = nullptr;
    ResultActions resultActions_{};
    FilterDialog* filterDialog_ = nullptr;
};

}  // namespace folimo::ui

#pragma once
// The filter dialog: tags, tags to leave out, categories, date ranges and document types, with
// AND or OR logic.
// It is made once and kept between openings, so tags, dates, logic and types stay as the user
// left them with OK; the category ticks start afresh at every opening. Cancel (or Escape) puts
// back what the dialog held when it opened, and the search is not filtered.
#include <QDate>
#include <QDialog>
#include <QStringList>
#include <string>
#include <vector>

#include "index/search.h"

class QCheckBox;
class QComboBox;
class QCompleter;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStandardItemModel;

namespace folimo::ui {

class FilterDialog : public QDialog {
public:
    explicit FilterDialog(QWidget* parent = nullptr);

    // To the dialog, before it is shown: the index's tags (for completion) and categories.
    std::vector<std::string> allTags;
    std::vector<std::string> allCategories;
    // From the dialog, however it was closed.
    FilterOptions options() const;

    void addTypedTags();          // "+": the typed tag(s) into the list
    void removeSelectedTag();     // "-": the selected entry out
    void addTypedExcludedTags();  // the same for the tags to leave out
    void removeSelectedExcludedTag();
    void reset();  // "Reset"
    // A category of the list ticked or not (tests and the check combo box alike).
    void tickGroup(const QString& name, bool ticked);
    // Sets every text again in the current language.
    void retranslate();
    // Cancel, Escape: the dialog closes as it was when it opened, and no filter is applied.
    void reject() override;

    QLineEdit* tagEdit = nullptr;
    QListWidget* tagList = nullptr;
    // "Without these tags": documents carrying any of them are left out.
    QLineEdit* excludedTagEdit = nullptr;
    QListWidget* excludedTagList = nullptr;
    QRadioButton* andButton = nullptr;
    QRadioButton* orButton = nullptr;
    QDateEdit* dateEdits[4] = {};
    std::vector<QCheckBox*> typeBoxes;  // CB0 ... CB9

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillControls();
    void removeTypeBoxes();
    // The category box shows the ticked categories (or that any will do), none as its choice.
    void showTickedGroups();

    // The choices when the dialog opened, which Cancel puts back.
    struct Choices {
        bool andLogic = true;
        QStringList tags, excludedTags;
        QDate dates[4];
        std::vector<bool> types;
    };
    Choices opened_;

    QComboBox* categoryBox_ = nullptr;
    QStandardItemModel* groups_ = nullptr;
    QGroupBox* typeGroup_ = nullptr;
    QGroupBox* logicBox_ = nullptr;
    QLabel* labels_[7] = {};
    QLabel* excludedLabel_ = nullptr;
    QPushButton* addButtons_[2] = {};  // for the chosen tags, for those left out
    QPushButton* removeButtons_[2] = {};
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* reset_ = nullptr;
    QCompleter* tagCompleter_ = nullptr;
    QCompleter* excludedTagCompleter_ = nullptr;
};

}  // namespace folimo::ui

/*
 * Builds the filter dialog's controls and turns what they hold into the FilterOptions of a search.
 * The controls themselves are the state: options() reads them afresh at each call, whether the
 * dialog was accepted or not. Opening it rebuilds the categories unticked, then records logic, tag
 * lists, dates and types in opened_, and reject() writes that record back before closing. The
 * caller has to fill allTags and allCategories before showing the dialog, since showEvent reads
 * them. A date field stands at its minimum date to mean none, a convention that OptionalDateEdit,
 * fillControls and DayOf share.
 */
#include "ui/filter_dialog.h"
#include "ui/inline_completion.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "formats/document_kinds.h"
#include "index/build.h"

namespace folimo::ui {
namespace {

// Looks the text up in the context of MainWindow, not of this dialog, so its translations have to
// be filed there; a text without one comes back in English.
QString T(const char* english) { return QCoreApplication::translate("folimo::ui::MainWindow", english); }

// A date field that may hold no date: empty until a date is chosen (its lowest date stands for
// none), its calendar opening at today while it is empty, a step from empty going to today, and
// Delete emptying it again.
class OptionalDateEdit : public QDateEdit {
public:
    OptionalDateEdit() {
        setDisplayFormat(QStringLiteral("yyyy.MM.dd"));
        // The calendar widget exists only with the pop-up switched on, so this has to come before
        // the calendarWidget() call below.
        setCalendarPopup(true);
        // This date is given up as a real choice: a field standing at it counts as empty.
        setMinimumDate(QDate(1752, 9, 14));
        // A space rather than an empty text, which would switch the special value off and show the
        // minimum date.
        setSpecialValueText(QStringLiteral(" "));  // what the field shows for none: nothing
        setDate(minimumDate());
        calendarWidget()->installEventFilter(this);
    }
    bool empty() const { return date() == minimumDate(); }
    void clear() override { setDate(minimumDate()); }
    // From empty, the size and direction of the step are dropped: three steps up also give today,
    // not three units later.
    void stepBy(int steps) override {
        if (empty())
            setDate(QDate::currentDate());
        else
            QDateEdit::stepBy(steps);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Delete) {
            clear();
            return;
        }
        QDateEdit::keyPressEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The calendar shows the field's date when it opens: for none, the month of 1752.
        if (watched == calendarWidget() && event->type() == QEvent::Show && empty()) {
            const QDate today = QDate::currentDate();
            calendarWidget()->setCurrentPage(today.year(), today.month());
        }
        return QDateEdit::eventFilter(watched, event);
    }
};

QDateEdit* DateField() { return new OptionalDateEdit; }

// Gives nullopt for a field at its minimum date; a field showing 2024.03.05 gives Day{2024, 3, 5}.
std::optional<Day> DayOf(const QDateEdit* field) {
    if (field->date() == field->minimumDate()) return std::nullopt;
    const QDate d = field->date();
    return Day{d.year(), d.month(), d.day()};
}

struct TagListButtons {
    QPushButton* add;
    QPushButton* remove;
};

// The field with its "+" over the list with its "-", as two rows of the layout.
TagListButtons AddTagListRows(QVBoxLayout* layout, QLineEdit* field, QListWidget* list) {
    auto* fieldRow = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("+"));
    fieldRow->addWidget(field, 1);
    fieldRow->addWidget(add);
    layout->addLayout(fieldRow);
    auto* listRow = new QHBoxLayout;
    list->setMaximumHeight(90);
    auto* remove = new QPushButton(QStringLiteral("-"));
    listRow->addWidget(list, 1);
    listRow->addWidget(remove, 0, Qt::AlignTop);
    layout->addLayout(listRow);
    return {add, remove};
}

// The typed text may hold several tags: each piece SplitFilterTags returns becomes an entry of its
// own, after those already listed and without a comparison with them.
void AddTypedTo(QLineEdit* field, QListWidget* list) {
    for (const std::string& piece : SplitFilterTags(field->text().toStdString()))
        list->addItem(QString::fromStdString(piece));
    field->clear();  // ready for the next tag
}

QStringList TextsOf(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
}

void SetTexts(QListWidget* list, const QStringList& texts) {
    list->clear();
    list->addItems(texts);
}

void RemoveSelectedFrom(QListWidget* list) {
    // The current item can be null, as in an empty list, or unselected, and nothing is removed
    // then. Deleting an item also takes it out of its list.
    if (QListWidgetItem* item = list->currentItem(); item && item->isSelected()) delete item;
}

std::vector<std::string> EntriesOf(const QListWidget* list) {
    std::vector<std::string> entries;
    for (const QString& text : TextsOf(list)) entries.push_back(text.toStdString());
    return entries;
}

}  // namespace

// Widgets are made first, then connected, then filled and given their texts: fillControls and
// retranslate go through the member pointers set here, so they have to stay last.
FilterDialog::FilterDialog(QWidget* parent) : QDialog(parent) {
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* logic = logicBox_ = new QGroupBox;
    auto* logicLayout = new QVBoxLayout(logic);
    andButton = new QRadioButton;
    orButton = new QRadioButton;
    logicLayout->addWidget(andButton);
    logicLayout->addWidget(orButton);
    layout->addWidget(logic);

    layout->addWidget(labels_[0] = new QLabel);
    tagEdit = new QLineEdit;
    tagList = new QListWidget;
    const TagListButtons chosen = AddTagListRows(layout, tagEdit, tagList);
    layout->addWidget(excludedLabel_ = new QLabel);
    excludedTagEdit = new QLineEdit;
    excludedTagList = new QListWidget;
    const TagListButtons excluded = AddTagListRows(layout, excludedTagEdit, excludedTagList);
    addButtons_[0] = chosen.add;
    addButtons_[1] = excluded.add;
    removeButtons_[0] = chosen.remove;
    removeButtons_[1] = excluded.remove;

    layout->addWidget(labels_[1] = new QLabel);
    categoryBox_ = new QComboBox;
    groups_ = new QStandardItemModel(this);
    categoryBox_->setModel(groups_);
    // A click on an entry ticks or unticks it.
    connect(categoryBox_->view(), &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
        QStandardItem* item = groups_->itemFromIndex(index);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    // The box shows the ticked categories, never one of them as if it alone were chosen.
    connect(categoryBox_, &QComboBox::activated, this, [this] { showTickedGroups(); });
    layout->addWidget(categoryBox_);

    layout->addWidget(labels_[2] = new QLabel);
    auto* dates = new QGridLayout;
    // The order is fixed: 0 and 1 are the bounds of the creation date, 2 and 3 those of the
    // modification date. options() reads the fields by these indexes.
    for (int i = 0; i < 4; ++i) dateEdits[i] = DateField();
    dates->addWidget(labels_[3] = new QLabel, 0, 0);
    dates->addWidget(dateEdits[0], 0, 1);
    dates->addWidget(labels_[4] = new QLabel, 0, 2);
    dates->addWidget(dateEdits[1], 0, 3);
    dates->addWidget(labels_[5] = new QLabel, 1, 0);
    dates->addWidget(dateEdits[2], 1, 1);
    dates->addWidget(labels_[6] = new QLabel, 1, 2);
    dates->addWidget(dateEdits[3], 1, 3);
    layout->addLayout(dates);

    typeGroup_ = new QGroupBox;
    // Installs itself as the box's layout; fillControls fetches it from there and casts it to
    // QGridLayout, so the type has to match.
    new QGridLayout(typeGroup_);
    layout->addWidget(typeGroup_);

    auto* buttons = new QHBoxLayout;
    auto* ok = ok_ = new QPushButton;
    auto* cancel = cancel_ = new QPushButton;
    auto* resetButton = reset_ = new QPushButton;
    for (QPushButton* b : {chosen.add, chosen.remove, excluded.add, excluded.remove, ok, cancel, resetButton})
        b->setAutoDefault(false);  // Enter closes nothing
    buttons->addWidget(resetButton);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(chosen.add, &QPushButton::clicked, this, [this] { addTypedTags(); });
    connect(chosen.remove, &QPushButton::clicked, this, [this] { removeSelectedTag(); });
    connect(excluded.add, &QPushButton::clicked, this, [this] { addTypedExcludedTags(); });
    connect(excluded.remove, &QPushButton::clicked, this, [this] { removeSelectedExcludedTag(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // reject is virtual, so this runs FilterDialog::reject and puts the choices back.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(resetButton, &QPushButton::clicked, this, [this] { reset(); });
    tagEdit->installEventFilter(this);
    excludedTagEdit->installEventFilter(this);
    tagCompleter_ = AddInlineCompletion(tagEdit);
    excludedTagCompleter_ = AddInlineCompletion(excludedTagEdit);
    fillControls();
    retranslate();
}

void FilterDialog::retranslate() {
    setWindowTitle(T("Filter"));
    logicBox_->setTitle(T("Combine Conditions"));
    andButton->setText(T("AND (all conditions must be met)"));
    orButton->setText(T("OR (one condition must be met)"));
    orButton->setToolTip(T("Under OR logic the ticked document types restrict the result as well."));
    // In the order of labels_: 0 to 2 are headings, 3 to 6 stand before the date fields 0 to 3, so
    // texts[5] labels the field where the modification dates start.
    const char* const texts[] = {
        "Tags:", "Categories:", "Additional condition:", "Created between", "and", "Modified between", "and"};
    for (int i = 0; i < 7; ++i) labels_[i]->setText(T(texts[i]));
    for (QDateEdit* field : dateEdits) field->setToolTip(T("Empty for any date; Delete empties it"));
    showTickedGroups();
    excludedLabel_->setText(T("Without these tags:"));
    excludedTagList->setToolTip(T("Documents carrying any of these tags are left out, under AND and OR logic."));
    for (QPushButton* add : addButtons_) add->setToolTip(T("Add the typed tags to the list"));
    for (QPushButton* remove : removeButtons_) remove->setToolTip(T("Remove the selected tag from the list"));
    typeGroup_->setTitle(T("Document Types"));
    ok_->setText(T("OK"));
    cancel_->setText(T("Cancel"));
    reset_->setText(T("Reset"));
}

// Appends to typeBoxes and the grid, so there must be no type boxes when it runs: true in the
// constructor, and reset() removes them first.
void FilterDialog::fillControls() {
    andButton->setChecked(true);
    tagList->clear();
    excludedTagList->clear();
    for (QDateEdit* field : dateEdits) field->setDate(field->minimumDate());
    // One ticked box per file type (JPEG counted as JPG), in the registry's order.
    auto* grid = static_cast<QGridLayout*>(typeGroup_->layout());
    int position = 0;
    for (const std::string& type : FilterTypes()) {
        auto* box = new QCheckBox(QString::fromStdString(type), typeGroup_);
        box->setObjectName(QStringLiteral("CB%1").arg(position));
        box->setChecked(true);
        // Five boxes to a row: position 7 lands in row 1, column 2, and its object name is CB7.
        grid->addWidget(box, position / 5, position % 5);
        typeBoxes.push_back(box);
        ++position;
    }
}

void FilterDialog::removeTypeBoxes() {
    for (QCheckBox* box : typeBoxes) delete box;
    typeBoxes.clear();
}

void FilterDialog::reset() {
    // Back to the state at creation; the typed text and the category ticks stay.
    removeTypeBoxes();
    // opened_ is left alone, so Cancel after a reset still brings back what the dialog held when
    // it opened.
    fillControls();
}

void FilterDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SetCompletions(tagCompleter_, allTags);
    SetCompletions(excludedTagCompleter_, allTags);
    // This deletes the old items with their ticks, so each opening starts with no category chosen.
    groups_->clear();
    for (const std::string& name : allCategories) {
        auto* item = new QStandardItem(QString::fromStdString(name));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // The view draws a tick box only for an item that has a check state, so even the unticked
        // state is set.
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
        groups_->appendRow(item);
    }
    showTickedGroups();
    // What Cancel goes back to.
    opened_.andLogic = andButton->isChecked();
    opened_.tags = TextsOf(tagList);
    opened_.excludedTags = TextsOf(excludedTagList);
    for (int i = 0; i < 4; ++i) opened_.dates[i] = dateEdits[i]->date();
    // One flag per box, in the order of typeBoxes; reject() pairs them by index.
    opened_.types.clear();
    for (const QCheckBox* box : typeBoxes) opened_.types.push_back(box->isChecked());
}

// Closing the window by its title bar ends here too, as QDialog turns a close into a reject.
void FilterDialog::reject() {
    // Cancelled: everything as it was when the dialog opened.
    (opened_.andLogic ? andButton : orButton)->setChecked(true);
    SetTexts(tagList, opened_.tags);
    SetTexts(excludedTagList, opened_.excludedTags);
    for (int i = 0; i < 4; ++i) dateEdits[i]->setDate(opened_.dates[i]);
    // Stops at the shorter of the two lists, so it also copes with a dialog for which no flags
    // have been recorded yet.
    for (std::size_t i = 0; i < typeBoxes.size() && i < opened_.types.size(); ++i)
        typeBoxes[i]->setChecked(opened_.types[i]);
    // Ticks are not part of opened_: at opening all were off, so all off is the state to go back
    // to.
    for (int i = 0; i < groups_->rowCount(); ++i) groups_->item(i)->setCheckState(Qt::Unchecked);
    QDialog::reject();
}

void FilterDialog::showTickedGroups() {
    QStringList ticked;
    for (int i = 0; i < groups_->rowCount(); ++i) {
        if (groups_->item(i)->checkState() == Qt::Checked) ticked << groups_->item(i)->text();
    }
    // The placeholder shows only while no entry is current, hence the -1; with Bank and Tax ticked
    // the box reads "Bank, Tax".
    categoryBox_->setCurrentIndex(-1);
    categoryBox_->setPlaceholderText(ticked.isEmpty() ? T("Any category") : ticked.join(QStringLiteral(", ")));
}

void FilterDialog::tickGroup(const QString& name, bool ticked) {
    for (int i = 0; i < groups_->rowCount(); ++i) {
        if (groups_->item(i)->text() == name) groups_->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    showTickedGroups();
}

void FilterDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;  // stays open
    QDialog::keyPressEvent(event);
}

bool FilterDialog::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == tagEdit || watched == excludedTagEdit) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == tagEdit)
                addTypedTags();
            else
                addTypedExcludedTags();
            // True ends the event here, so neither the field nor the dialog handles the same Enter
            // again.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FilterDialog::addTypedTags() { AddTypedTo(tagEdit, tagList); }

void FilterDialog::removeSelectedTag() { RemoveSelectedFrom(tagList); }

void FilterDialog::addTypedExcludedTags() { AddTypedTo(excludedTagEdit, excludedTagList); }

void FilterDialog::removeSelectedExcludedTag() { RemoveSelectedFrom(excludedTagList); }

// Changes nothing, so it can be called more than once; after reject() it gives the choices from
// the opening, without any category.
FilterOptions FilterDialog::options() const {
    FilterOptions o;
    o.andLogic = andButton->isChecked();
    o.chosenTags = EntriesOf(tagList);
    o.excludedTags = EntriesOf(excludedTagList);
    for (int i = 0; i < groups_->rowCount(); ++i) {
        if (groups_->item(i)->checkState() == Qt::Checked)
            o.chosenGroups.push_back(groups_->item(i)->text().toStdString());
    }
    // Drops whatever FilterOptions starts with, so that only ticked types are in the list; with
    // none ticked it is empty.
    o.docTypes.clear();
    for (QCheckBox* box : typeBoxes) {
        // The box text is the type name as FilterTypes gave it and is not translated, so it serves
        // as the value.
        if (box->isChecked()) o.docTypes.push_back(box->text().toStdString());
    }
    o.createFrom = DayOf(dateEdits[0]);
    o.createTo = DayOf(dateEdits[1]);
    o.modFrom = DayOf(dateEdits[2]);
    o.modTo = DayOf(dateEdits[3]);
    return o;
}

}  // namespace folimo::ui

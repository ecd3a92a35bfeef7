/*
 * Lets the user put together the conditions of a filter and hands them over as one FilterOptions
 * value. The constructor makes the controls once, then fillControls gives them their starting
 * state and retranslate their texts. The caller sets allTags and allCategories before showing the
 * dialog, because showEvent copies them into the completions and the category box. The controls
 * themselves are the only store of the choices, and options() reads them out on request. Category
 * ticks start afresh at each showing, while tags, dates and document types last until a reset, so
 * the options have to be read before the dialog is shown again.
 */
#include "ui/filter_dialog.h"
#include "ui/inline_completion.h"

#include <QAbstractItemView>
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

// Looks texts up in the main window's context of the catalogue. A text without an entry there
// comes back in English.
QString T(const char* english) { return QCoreApplication::translate("folimo::ui::MainWindow", english); }

// A date field that can hold no date: its lowest date stands for "none" and shows "NULL".
QDateEdit* DateField() {
    auto* field = new QDateEdit;
    field->setDisplayFormat(QStringLiteral("yyyy.MM.dd"));
    field->setCalendarPopup(true);
    field->setMinimumDate(QDate(1752, 9, 14));
    field->setSpecialValueText(QStringLiteral("NULL"));
    field->setDate(field->minimumDate());
    return field;
}

// The lowest date is never returned as a day, so the earliest real date a field can give is 15
// September 1752.
std::optional<Day> DayOf(const QDateEdit* field) {
    if (field->date() == field->minimumDate()) return std::nullopt;
    const QDate d = field->date();
    return Day{d.year(), d.month(), d.day()};
}

// Hands both new buttons back to the constructor, which connects them and keeps them for their
// tooltips. Their parent widget owns them, not this struct.
struct TagListButtons {
    QPushButton* add;
    QPushButton* remove;
};

// The field with its "+" over the list with its "-", as two rows of the layout.
TagListButtons AddTagListRows(QVBoxLayout* layout, QLineEdit* field, QListWidget* list) {
    // The rows are filled while they belong to no widget. addLayout then makes the dialog the
    // parent of everything in them, provided the outer layout is already set on the dialog.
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

// One typed text can become several entries, depending on how SplitFilterTags divides it. The
// field keeps its text.
void AddTypedTo(const QLineEdit* field, QListWidget* list) {
    for (const std::string& piece : SplitFilterTags(field->text().toStdString()))
        list->addItem(QString::fromStdString(piece));
}

// The current item need not be selected, for example after its selection was taken away, so both
// are checked. Deleting an item also takes it out of its list.
void RemoveSelectedFrom(QListWidget* list) {
    if (QListWidgetItem* item = list->currentItem(); item && item->isSelected()) delete item;
}

std::vector<std::string> EntriesOf(const QListWidget* list) {
    std::vector<std::string> entries;
    for (int i = 0; i < list->count(); ++i) entries.push_back(list->item(i)->text().toStdString());
    return entries;
}

}  // namespace

// Makes the controls without texts or values. The two calls at the end supply those, and they use
// nearly every control, so they have to stay behind the code that creates them.
FilterDialog::FilterDialog(QWidget* parent) : QDialog(parent) {
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* logic = logicBox_ = new QGroupBox;
    auto* logicLayout = new QVBoxLayout(logic);
    // Radio buttons with the same parent exclude each other. Ticking one unticks the other, which
    // is why fillControls and options() deal with andButton alone.
    andButton = new QRadioButton;
    orButton = new QRadioButton;
    logicLayout->addWidget(andButton);
    logicLayout->addWidget(orButton);
    layout->addWidget(logic);

    // The indexes of labels_ follow the order of the texts in retranslate: 0 for the tags, 1 for
    // the categories, 2 for the dates' heading and 3 to 6 for the grid of dates. A label added in
    // between shifts both.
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
    layout->addWidget(categoryBox_);

    layout->addWidget(labels_[2] = new QLabel);
    auto* dates = new QGridLayout;
    // Fields 0 and 1 are the start and end of the creation date, 2 and 3 those of the modification
    // date. options() relies on this order.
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
    // The constructor call sets the grid as the group box's layout, and the box owns it from then
    // on. fillControls gets it back through layout() and casts it, so it has to stay a
    // QGridLayout.
    new QGridLayout(typeGroup_);
    layout->addWidget(typeGroup_);

    auto* buttons = new QHBoxLayout;
    auto* ok = ok_ = new QPushButton;
    auto* resetButton = reset_ = new QPushButton;
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would press one
    // of them.
    for (QPushButton* b : {chosen.add, chosen.remove, excluded.add, excluded.remove, ok, resetButton})
        b->setAutoDefault(false);  // Enter closes nothing
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(resetButton);
    layout->addLayout(buttons);

    connect(chosen.add, &QPushButton::clicked, this, [this] { addTypedTags(); });
    connect(chosen.remove, &QPushButton::clicked, this, [this] { removeSelectedTag(); });
    connect(excluded.add, &QPushButton::clicked, this, [this] { addTypedExcludedTags(); });
    connect(excluded.remove, &QPushButton::clicked, this, [this] { removeSelectedExcludedTag(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(resetButton, &QPushButton::clicked, this, [this] { reset(); });
    // The dialog gets the key presses of both tag fields before the fields do, so that eventFilter
    // can turn Enter into adding a tag.
    tagEdit->installEventFilter(this);
    excludedTagEdit->installEventFilter(this);
    tagCompleter_ = AddInlineCompletion(tagEdit);
    excludedTagCompleter_ = AddInlineCompletion(excludedTagEdit);
    fillControls();
    retranslate();
}

// Changes texts only, so it can run again after a change of language without losing entries or
// ticks. The names of the document types are left alone, as options() reads them back from the
// boxes.
void FilterDialog::retranslate() {
    setWindowTitle(T("Filter"));
    logicBox_->setTitle(T("Logic"));
    andButton->setText(T("AND (all conditions must be met)"));
    orButton->setText(T("OR (one condition must be met)"));
    orButton->setToolTip(T("Under OR logic the ticked document types restrict the result as well."));
    const char* const texts[] = {
        "Tags:", "Categories:", "Additonal condition:", "CreateDate between", "and", "ModeDate between", "and"};
    for (int i = 0; i < 7; ++i) labels_[i]->setText(T(texts[i]));
    excludedLabel_->setText(T("Without these tags:"));
    excludedTagList->setToolTip(T("Documents carrying any of these tags are left out, under AND and OR logic."));
    for (QPushButton* add : addButtons_) add->setToolTip(T("Add the typed tag(s) to the list"));
    for (QPushButton* remove : removeButtons_) remove->setToolTip(T("Remove the selected tag from the list"));
    typeGroup_->setTitle(T("Document type"));
    ok_->setText(T("OK"));
    reset_->setText(T("Reset"));
}

// Serves both the constructor and reset(). It appends to typeBoxes, so that list must be empty on
// entry; otherwise a second set of boxes would join the first.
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
        // Five boxes to a row: the box at position 7 goes to row 1, column 2, both counted from 0,
        // and is named CB7.
        grid->addWidget(box, position / 5, position % 5);
        typeBoxes.push_back(box);
        ++position;
    }
}

// Deleting a box also removes it from the group box and its grid. The list is cleared at once
// because options() would otherwise read deleted boxes.
void FilterDialog::removeTypeBoxes() {
    for (QCheckBox* box : typeBoxes) delete box;
    typeBoxes.clear();
}

void FilterDialog::reset() {
    // Back to the state at creation; the typed text and the category ticks stay.
    removeTypeBoxes();
    fillControls();
}

// Takes over the tags and categories as they are at this moment; later changes to allTags or
// allCategories have no effect until the next showing. Clearing the model drops the earlier
// category ticks.
void FilterDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SetCompletions(tagCompleter_, allTags);
    SetCompletions(excludedTagCompleter_, allTags);
    groups_->clear();
    for (const std::string& name : allCategories) {
        auto* item = new QStandardItem(QString::fromStdString(name));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // An item without a check state is drawn without a box, so the unticked state has to be
        // set explicitly.
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
        groups_->appendRow(item);
    }
}

// Works on the entries made by showEvent, so it has an effect only once the dialog has been shown.
// The name must match exactly, and an unknown name changes nothing.
void FilterDialog::tickGroup(const QString& name, bool ticked) {
    for (int i = 0; i < groups_->rowCount(); ++i) {
        if (groups_->item(i)->text() == name) groups_->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

// Enter is swallowed here, before QDialog can act on it as a press of a default button. Other keys
// keep their usual handling.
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
        // The cast is valid because the event type was tested first.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == tagEdit)
                addTypedTags();
            else
                addTypedExcludedTags();
            // True ends the handling of the key: neither the field nor the dialog's keyPressEvent
            // sees this Enter.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FilterDialog::addTypedTags() { AddTypedTo(tagEdit, tagList); }

void FilterDialog::removeSelectedTag() { RemoveSelectedFrom(tagList); }

void FilterDialog::addTypedExcludedTags() { AddTypedTo(excludedTagEdit, excludedTagList); }

void FilterDialog::removeSelectedExcludedTag() { RemoveSelectedFrom(excludedTagList); }

// Builds a new value from the controls and changes none of them. Text still in a tag field does
// not count until it has been added to its list.
FilterOptions FilterDialog::options() const {
    FilterOptions o;
    o.andLogic = andButton->isChecked();
    o.chosenTags = EntriesOf(tagList);
    o.excludedTags = EntriesOf(excludedTagList);
    for (int i = 0; i < groups_->rowCount(); ++i) {
        if (groups_->item(i)->checkState() == Qt::Checked)
            o.chosenGroups.push_back(groups_->item(i)->text().toStdString());
    }
    // Emptied first so that the list holds just the ticked types, whatever a new FilterOptions
    // starts with. With no box ticked it stays empty.
    o.docTypes.clear();
    for (QCheckBox* box : typeBoxes) {
        if (box->isChecked()) o.docTypes.push_back(box->text().toStdString());
    }
    // A field showing "NULL" gives no value here, so each end of a range can be left open by
    // itself.
    o.createFrom = DayOf(dateEdits[0]);
    o.createTo = DayOf(dateEdits[1]);
    o.modFrom = DayOf(dateEdits[2]);
    o.modTo = DayOf(dateEdits[3]);
    return o;
}

}  // namespace folimo::ui

#include "ui/options_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/separator.h"
#include "ui/main_window.h"

namespace folimo::ui {

namespace {

// A titled group of options, laid out top to bottom, added to the page.
QGroupBox* AddGroup(QVBoxLayout* page, std::initializer_list<QWidget*> widgets,
                    std::initializer_list<QLayout*> rows = {}) {
    auto* group = new QGroupBox;
    auto* layout = new QVBoxLayout(group);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    for (QLayout* row : rows) layout->addLayout(row);
    page->addWidget(group);
    return group;
}

}  // namespace

OptionsPage::OptionsPage(MainWindow& window) : window_(window) {
    auto* options = new QVBoxLayout(this);
    confirmDeleteBox_ = new QCheckBox;
    includeSubfoldersBox_ = new QCheckBox;
    fullRebuildBox_ = new QCheckBox;
    changeModifyDateBox_ = new QCheckBox;
    backupBox_ = new QCheckBox;
    backupCountSpin_ = new QSpinBox;
    backupCountSpin_->setRange(0, 5);
    backupCountLabel_ = new QLabel;
    backupCountLabel_->setBuddy(backupCountSpin_);
    xmpFirstBox_ = new QCheckBox;
    restrictedPdfBox_ = new QCheckBox;
    auto* backupRow = new QHBoxLayout;
    backupRow->addWidget(backupCountLabel_);
    backupRow->addWidget(backupCountSpin_);
    backupRow->addStretch(1);
    separatorLabel_ = new QLabel;
    separatorButtons_ = new QButtonGroup(this);
    auto* separatorRow = new QHBoxLayout;
    separatorRow->addWidget(separatorLabel_);
    for (int value : {0, 1, 2}) {
        auto* button = new QRadioButton;
        separatorButtons_->addButton(button, value);
        separatorRow->addWidget(button);
    }
    separatorRow->addStretch(1);
    languageBox_ = new QComboBox;
    languageBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* languageRow = new QHBoxLayout;
    languageLabel_ = new QLabel;
    languageLabel_->setBuddy(languageBox_);
    languageRow->addWidget(languageLabel_);
    languageRow->addWidget(languageBox_);
    languageRow->addStretch(1);
    tagsGroup_ = AddGroup(options, {confirmDeleteBox_, changeModifyDateBox_}, {separatorRow});
    backupsGroup_ = AddGroup(options, {backupBox_}, {backupRow});
    indexGroup_ = AddGroup(options, {includeSubfoldersBox_, fullRebuildBox_});
    pdfGroup_ = AddGroup(options, {xmpFirstBox_, restrictedPdfBox_});
    languageGroup_ = AddGroup(options, {}, {languageRow});
    options->addStretch(1);
    // A new message in the user's mail program; the user chooses where it goes.
    feedbackLink_ = new QLabel;
    feedbackLink_->setOpenExternalLinks(true);
    options->addWidget(feedbackLink_);
    bindToSettings();
}

void OptionsPage::bindToSettings() {
    const auto bind = [this](QCheckBox* box, const BoolKey& key) {
        connect(box, &QCheckBox::toggled, this, [this, &key](bool on) { window_.settings().write(key, on); });
    };
    bind(confirmDeleteBox_, keys::ConfirmDeleteTag);
    bind(includeSubfoldersBox_, keys::IncludeSubs);
    bind(fullRebuildBox_, keys::FullRebuild);
    bind(changeModifyDateBox_, keys::ChangeModifyDate);
    bind(backupBox_, keys::Backup);
    bind(xmpFirstBox_, keys::XmlPrio);
    bind(restrictedPdfBox_, keys::TagRestrictedPdf);
    connect(backupBox_, &QCheckBox::toggled, backupCountSpin_, &QWidget::setEnabled);
    connect(backupBox_, &QCheckBox::toggled, backupCountLabel_, &QWidget::setEnabled);
    connect(backupCountSpin_, &QSpinBox::valueChanged, this,
            [this](int n) { window_.settings().write(keys::Backups, n); });
    connect(separatorButtons_, &QButtonGroup::idClicked, this, [this](int value) { chooseSeparator(value); });
    connect(languageBox_, &QComboBox::activated, this, [this](int item) { window_.ChangeLanguage(item); });
}

// The cast holds because the group contains radio buttons alone. An id outside 0 to 2 gives null.
QRadioButton* OptionsPage::separatorButton(int value) const {
    return static_cast<QRadioButton*>(separatorButtons_->button(value));
}

void OptionsPage::showSettings() {
    const Settings& settings = window_.settings();
    confirmDeleteBox_->setChecked(settings.read(keys::ConfirmDeleteTag));
    includeSubfoldersBox_->setChecked(settings.read(keys::IncludeSubs));
    fullRebuildBox_->setChecked(settings.read(keys::FullRebuild));
    changeModifyDateBox_->setChecked(settings.read(keys::ChangeModifyDate));
    backupBox_->setChecked(settings.read(keys::Backup));
    backupCountSpin_->setEnabled(backupBox_->isChecked());
    backupCountLabel_->setEnabled(backupBox_->isChecked());
    xmpFirstBox_->setChecked(settings.read(keys::XmlPrio));
    restrictedPdfBox_->setChecked(settings.read(keys::TagRestrictedPdf));
    backupCountSpin_->setValue(settings.read(keys::Backups));
    showSeparatorSetting();
}

void OptionsPage::showSeparatorSetting() {
    const int value = window_.settings().read(keys::Separator);
    // An unknown value leaves the separator in force and the buttons as they are, and keeps the
    // button lookup below from returning null.
    if (value < 0 || value > 2) return;
    // Showing the setting also puts it in force: the Organize page's commands split and join tags
    // by this separator.
    SetCurrentSeparator(SeparatorFromSetting(value));
    // Checked without the click handler: start-up never asks the separator question.
    const QSignalBlocker block(separatorButtons_);
    separatorButton(value)->setChecked(true);
}

void OptionsPage::chooseSeparator(int value) {
    // A running rebuild is tested first, so in that case the choice is turned down without a
    // question.
    if (window_.building() ||
        !window_.prompter().confirm(
            tr("This will (re)build a search index for the current root directory and "
               "subdirectories. Depending on the number of files, it might take a while. Continue?"))) {
        // The click has already moved the mark, so it is put back from the store: with 0 stored
        // and 2 clicked, a "no" checks button 0 again.
        showSeparatorSetting();
        return;
    }
    // Stored and put in force before the rebuild starts, so that the rebuild finds the new
    // separator. The question was asked above, hence the false for buildIndex().
    window_.settings().write(keys::Separator, value);
    SetCurrentSeparator(SeparatorFromSetting(value));
    window_.buildIndex(false, true);  // every file: its tags split differently now
}

void OptionsPage::retranslate(bool german) {
    tagsGroup_->setTitle(tr("Tags"));
    confirmDeleteBox_->setText(tr("Ask before deleting tags"));
    changeModifyDateBox_->setText(
        tr("Set a document's modification date to today when its metadata changes (not for music and pictures)"));
    separatorLabel_->setText(tr("Tags are separated by:"));
    backupsGroup_->setTitle(tr("Backups"));
    backupBox_->setText(tr("Keep a copy of each file before it changes, in a hidden folder '.backup' beside it"));
    backupCountLabel_->setText(tr("Copies kept of each file:"));
    indexGroup_->setTitle(tr("Search Index"));
    includeSubfoldersBox_->setText(tr("Include the subfolders of the root folder"));
    fullRebuildBox_->setText(tr("Rebuild Search Index reads every file, not only new and changed ones"));
    pdfGroup_->setTitle(tr("PDF"));
    xmpFirstBox_->setText(tr("Prefer XMP metadata in PDF files"));
    restrictedPdfBox_->setText(tr("Tag encrypted PDF files whose permissions forbid changes"));
    restrictedPdfBox_->setToolTip(
        tr("Their author allowed reading them but not changing them; Folimo only adds an update with the tags"));
    languageGroup_->setTitle(tr("Language"));
    feedbackLink_->setText(QStringLiteral("<a href=\"mailto:?subject=Folimo%20") + MainWindow::FileVersionAsString() +
                           QStringLiteral("\">") + tr("Send feedback").toHtmlEscaped() + QStringLiteral("</a>"));
    separatorButton(0)->setText(tr("Comma (,)"));
    separatorButton(1)->setText(tr("Semicolon (;)"));
    separatorButton(2)->setText(tr("Space ( )"));
    // Each language in its own name, as a user who reads only that one looks for it; the box
    // shows the language in use.
    languageLabel_->setText(tr("Language:"));
    languageBox_->clear();
    languageBox_->addItem(QStringLiteral("Deutsch"));
    languageBox_->addItem(QStringLiteral("English"));
    languageBox_->setCurrentIndex(german ? 0 : 1);
}

}  // namespace folimo::ui

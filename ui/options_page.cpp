#include "ui/options_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/separator.h"
#include "ui/main_window.h"

namespace folimo::ui {

OptionsPage::OptionsPage(MainWindow& window) : window_(window) {
    auto* options = new QVBoxLayout(this);
    confirmDeleteBox_ = new QCheckBox;
    includeSubfoldersBox_ = new QCheckBox;
    fullRebuildBox_ = new QCheckBox;
    changeModifyDateBox_ = new QCheckBox;
    backupBox_ = new QCheckBox;
    backupCountSpin_ = new QSpinBox;
    backupCountSpin_->setRange(0, 5);
    xmpFirstBox_ = new QCheckBox;
    auto* backupRow = new QHBoxLayout;
    backupRow->addWidget(backupBox_);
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
    options->addWidget(confirmDeleteBox_);
    options->addWidget(includeSubfoldersBox_);
    options->addWidget(fullRebuildBox_);
    options->addWidget(changeModifyDateBox_);
    options->addLayout(backupRow);
    options->addWidget(xmpFirstBox_);
    options->addLayout(separatorRow);
    options->addLayout(languageRow);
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
    connect(backupBox_, &QCheckBox::toggled, backupCountSpin_, &QWidget::setVisible);
    connect(backupCountSpin_, &QSpinBox::valueChanged, this,
            [this](int n) { window_.settings().write(keys::Backups, n); });
    connect(separatorButtons_, &QButtonGroup::idClicked, this, [this](int value) { chooseSeparator(value); });
    connect(languageBox_, &QComboBox::activated, this, [this](int item) { window_.ChangeLanguage(item); });
}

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
    backupCountSpin_->setVisible(backupBox_->isChecked());
    xmpFirstBox_->setChecked(settings.read(keys::XmlPrio));
    backupCountSpin_->setValue(settings.read(keys::Backups));
    showSeparatorSetting();
}

void OptionsPage::showSeparatorSetting() {
    const int value = window_.settings().read(keys::Separator);
    if (value < 0 || value > 2) return;
    SetCurrentSeparator(SeparatorFromSetting(value));
    // Checked without the click handler: start-up never asks the separator question.
    const QSignalBlocker block(separatorButtons_);
    separatorButton(value)->setChecked(true);
}

void OptionsPage::chooseSeparator(int value) {
    if (window_.building() ||
        !window_.prompter().confirm(
            tr("This will (re)build a search index for the current root directory and "
               "subdirectories. Depending on the number of files, it might take a while. Continue?"))) {
        showSeparatorSetting();
        return;
    }
    window_.settings().write(keys::Separator, value);
    SetCurrentSeparator(SeparatorFromSetting(value));
    window_.buildIndex(false, true);  // every file: its tags split differently now
}

void OptionsPage::retranslate(bool german) {
    confirmDeleteBox_->setText(tr("Prompt for confirmation before deleting "));
    includeSubfoldersBox_->setText(tr("Include subdirectories when building index"));
    fullRebuildBox_->setText(tr("Rebuilding the index reads every file, not only new and changed ones"));
    changeModifyDateBox_->setText(
        tr("Change \"ModifyDate\" to current date when updating metadata (does not apply to music and picture files)"));
    backupBox_->setText(tr("Backups to hidden folder '.backup': "));
    xmpFirstBox_->setText(tr("Prioritize XML tags in PDF (if exist)"));
    separatorLabel_->setText(tr("Tag separator"));
    feedbackLink_->setText(QStringLiteral("<a href=\"mailto:?subject=Folimo%20") + MainWindow::FileVersionAsString() +
                           QStringLiteral("\">") + tr("Send feedback").toHtmlEscaped() + QStringLiteral("</a>"));
    separatorButton(0)->setText(tr("comma (,)"));
    separatorButton(1)->setText(tr("semicolon (;)"));
    separatorButton(2)->setText(tr("space ( )"));
    // Each language in its own name, as a user who reads only that one looks for it; the box
    // shows the language in use.
    languageLabel_->setText(tr("Language:"));
    languageBox_->clear();
    languageBox_->addItem(QStringLiteral("Deutsch"));
    languageBox_->addItem(QStringLiteral("English"));
    languageBox_->setCurrentIndex(german ? 0 : 1);
}

}  // namespace folimo::ui

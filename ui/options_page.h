#pragma once
// The Options page: each box and field bound to its setting, the tag separator, the language
// choice and the feedback link.
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;

namespace folimo::ui {

class MainWindow;

class OptionsPage : public QWidget {
    Q_OBJECT

public:
    explicit OptionsPage(MainWindow& window);

    QCheckBox* confirmDeleteBox() const { return confirmDeleteBox_; }
    QCheckBox* includeSubfoldersBox() const { return includeSubfoldersBox_; }
    QCheckBox* fullRebuildBox() const { return fullRebuildBox_; }
    QCheckBox* changeModifyDateBox() const { return changeModifyDateBox_; }
    QCheckBox* backupBox() const { return backupBox_; }
    QSpinBox* backupCountField() const { return backupCountSpin_; }
    QCheckBox* xmpFirstBox() const { return xmpFirstBox_; }
    QCheckBox* restrictedPdfBox() const { return restrictedPdfBox_; }
    // The separator's buttons by the setting's value: 0 comma, 1 semicolon, 2 space.
    QRadioButton* separatorButton(int value) const;
    QComboBox* languageBox() const { return languageBox_; }

    // Shows the stored settings; no question is asked and nothing is written back.
    void showSettings();
    // Sets every text again; `german` for the language box, whose texts are set by code.
    void retranslate(bool german);

private:
    void bindToSettings();
    // The separator button clicked: asks, stores the choice and rebuilds the index.
    void chooseSeparator(int value);
    void showSeparatorSetting();

    MainWindow& window_;
    QCheckBox* confirmDeleteBox_ = nullptr;
    QCheckBox* includeSubfoldersBox_ = nullptr;
    QCheckBox* fullRebuildBox_ = nullptr;
    QCheckBox* changeModifyDateBox_ = nullptr;
    QCheckBox* backupBox_ = nullptr;
    QSpinBox* backupCountSpin_ = nullptr;
    QCheckBox* xmpFirstBox_ = nullptr;
    QCheckBox* restrictedPdfBox_ = nullptr;
    QLabel* separatorLabel_ = nullptr;
    QLabel* backupCountLabel_ = nullptr;
    QGroupBox* tagsGroup_ = nullptr;
    QGroupBox* backupsGroup_ = nullptr;
    QGroupBox* indexGroup_ = nullptr;
    QGroupBox* pdfGroup_ = nullptr;
    QGroupBox* languageGroup_ = nullptr;
    QButtonGroup* separatorButtons_ = nullptr;
    QLabel* languageLabel_ = nullptr;
    QComboBox* languageBox_ = nullptr;
    QLabel* feedbackLink_ = nullptr;
};

}  // namespace folimo::ui

#pragma once
// The progress of a command that writes files (a tagging command, a rename everywhere, undo,
// redo), for the organizer's write path. Over more than kFilesWithoutProgress files a
// window-modal progress dialog shows how many files are done of how many and the name of the
// one being written, with Cancel; it appears once the command looks like it takes a moment, so
// a quick one does not flash a dialog. Cancel is seen between two groups of files (up to 64,
// written together): the files started are finished, the files after them are left untouched.
// Over fewer files there is no dialog, and the window only keeps painting. Either way the window
// takes no input while files are written.
#include <QObject>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

#include "organizer/tagging.h"

class QProgressDialog;
class QWidget;

namespace folimo::ui {

class WriteProgress : public QObject {
    Q_OBJECT

public:
    // Up to this many files a command runs without a progress dialog.
    static constexpr std::size_t kFilesWithoutProgress = 5;

    // `step` is called after every report while there is a dialog, with the dialog and the
    // number of files done: tests press Cancel there. It may be empty.
    using Step = std::function<void(QProgressDialog& dialog, std::size_t handled)>;
    explicit WriteProgress(QWidget& window, Step step = {});
    ~WriteProgress() override;

    // The write path's report: returns false once the user cancelled.
    bool report(std::size_t handled, std::size_t total, const std::filesystem::path& current);
    // The same as the write path takes it; valid while this object lives.
    TagWriteProgress callback();

private:
    void openDialog(std::size_t total);

    QWidget& window_;
    Step step_;
    std::unique_ptr<QProgressDialog> dialog_;
    bool cancelled_ = false;
};

}  // namespace folimo::ui

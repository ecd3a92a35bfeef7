#include "ui/write_progress.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include "ui/qt_text.h"

namespace folimo::ui {
namespace {

// A command expected to end sooner runs without showing its dialog.
constexpr int kShowAfterMilliseconds = 400;

}  // namespace

WriteProgress::WriteProgress(QWidget& window, Step step) : window_(window), step_(std::move(step)) {}

WriteProgress::~WriteProgress() = default;

TagWriteProgress WriteProgress::callback() {
    return [this](std::size_t handled, std::size_t total, const std::filesystem::path& current) {
        return report(handled, total, current);
    };
}

bool WriteProgress::report(std::size_t handled, std::size_t total, const std::filesystem::path& current) {
    if (cancelled_) return false;
    if (total <= kFilesWithoutProgress) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    }
    if (!dialog_) openDialog(total);
    QString text = tr("%1 of %2 files done").arg(handled).arg(total);
    if (!current.empty()) text += QStringLiteral("\n") + Q(current.filename().string());
    dialog_->setLabelText(text);
    // Once the dialog shows, setting its value handles the events, Cancel among them; the window
    // under it takes no input then. Until it shows, the window only paints and its timers run.
    dialog_->setValue(Count(handled));
    if (!dialog_->isVisible()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (step_) step_(*dialog_, handled);
    cancelled_ = dialog_->wasCanceled();
    return !cancelled_;
}

void WriteProgress::openDialog(std::size_t total) {
    dialog_ = std::make_unique<QProgressDialog>(&window_);
    dialog_->setWindowTitle(QStringLiteral("Folimo"));
    dialog_->setWindowModality(Qt::WindowModal);
    // The same word as the status bar's button that cancels a rebuild, translated once.
    dialog_->setCancelButtonText(QCoreApplication::translate("folimo::ui::MainWindow", "Cancel"));
    dialog_->setMinimumDuration(kShowAfterMilliseconds);
    dialog_->setRange(0, Count(total));
}

}  // namespace folimo::ui

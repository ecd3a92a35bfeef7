#pragma once
// The full metadata dialog: every field Folimo knows for one document, as a two-column grid of
// labels and values, with OK and Cancel. Only the values can be edited. OK ends the editing with
// the edited texts; Cancel, Escape and closing the window drop them, so nothing is written.
#include <QDialog>

#include "core/info.h"

class QDialogButtonBox;
class QTableWidget;

namespace folimo::ui {

class MetadataDialog : public QDialog {
public:
    explicit MetadataDialog(QWidget* parent = nullptr);
    // Shows the record's rows under the title "Metadata of <fileName>" and lets the user edit
    // them. Returns true when the user pressed OK, with the edited texts copied into the record;
    // false, the record left alone, when the dialog was cancelled. False without showing
    // anything for a JPEG picture, which has no rows.
    bool Execute(Info& record, const QString& fileName);
    QTableWidget* grid() const { return grid_; }
    QDialogButtonBox* buttons() const { return buttons_; }

private:
    QTableWidget* grid_;
    QDialogButtonBox* buttons_;
};

}  // namespace folimo::ui

#pragma once
// The full metadata dialog: every field Folimo knows for one document, as a two-column grid of
// labels and values. Only the values can be edited; closing the dialog (Escape or the close
// control) ends the editing, and the caller compares the fields to see what to write.
#include <QDialog>

#include "core/info.h"

class QTableWidget;

namespace folimo::ui {

class TForm2 : public QDialog {
public:
    explicit TForm2(QWidget* parent = nullptr);
    // Shows the record's rows, lets the user edit them and copies the edited texts back into the
    // record. False without showing anything for a JPEG picture. Returns whether the dialog
    // ended with an OK result, which it has no button for.
    bool Execute(Info& record);
    QTableWidget* grid() const { return ValueListEditor1; }

private:
    QTableWidget* ValueListEditor1;
};

}  // namespace folimo::ui

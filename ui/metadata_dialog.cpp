#include "ui/metadata_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "organizer/metadata_edit.h"

namespace folimo::ui {
namespace {

// The window's texts are all translated in one context, the main window's.
QString T(const char* english) { return QCoreApplication::translate("folimo::ui::TForm1", english); }

}  // namespace

TForm2::TForm2(QWidget* parent)
    : QDialog(parent),
      ValueListEditor1(new QTableWidget(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ValueListEditor1);
    layout->addWidget(buttons_);
    // QDialog already turns Escape and the close control into reject().
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ValueListEditor1->setColumnCount(2);
    ValueListEditor1->horizontalHeader()->hide();
    ValueListEditor1->verticalHeader()->hide();
    ValueListEditor1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValueListEditor1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
    ValueListEditor1->setColumnWidth(0, 150);
}

bool TForm2::Execute(Info& record, const QString& fileName) {
    const std::vector<const MetadataField*> rows = DialogFields(record.DocType);
    if (rows.empty()) return false;
    setWindowTitle(QCoreApplication::translate("folimo::ui::TForm1", "Metadata of %1").arg(fileName));
    // Qt's own texts for the standard buttons are not loaded; the window's catalogue has these.
    buttons_->button(QDialogButtonBox::Ok)->setText(T("OK"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(T("Cancel"));
    ValueListEditor1->clearContents();
    ValueListEditor1->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* key = new QTableWidgetItem(T(rows[i]->label));
        key->setFlags(Qt::ItemIsEnabled);  // labels are not edited
        ValueListEditor1->setItem(static_cast<int>(i), 0, key);
        ValueListEditor1->setItem(static_cast<int>(i), 1,
                                  new QTableWidgetItem(QString::fromStdString(record.*rows[i]->member)));
    }
    // Wide enough for long values, high enough for every row without scroll bars.
    ValueListEditor1->resizeRowsToContents();
    int gridHeight = 2 * ValueListEditor1->frameWidth();
    for (int r = 0; r < ValueListEditor1->rowCount(); ++r) gridHeight += ValueListEditor1->rowHeight(r);
    ValueListEditor1->setMinimumHeight(gridHeight);
    layout()->activate();  // else the dialog keeps the larger minimum of a document shown before
    const QMargins margins = layout()->contentsMargins();
    resize(875, margins.top() + gridHeight + layout()->spacing() + buttons_->sizeHint().height() + margins.bottom());
    if (exec() != QDialog::Accepted) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        record.*rows[i]->member = ValueListEditor1->item(static_cast<int>(i), 1)->text().toStdString();
    }
    return true;
}

}  // namespace folimo::ui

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
QString T(const char* english) { return QCoreApplication::translate("folimo::ui::MainWindow", english); }

}  // namespace

MetadataDialog::MetadataDialog(QWidget* parent)
    : QDialog(parent),
      grid_(new QTableWidget(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addWidget(buttons_);
    // QDialog already turns Escape and the close control into reject().
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid_->setColumnCount(2);
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setColumnWidth(0, 150);
}

bool MetadataDialog::Execute(Info& record, const QString& fileName) {
    const std::vector<DialogRow> rows = DialogRows(record.DocType);
    if (rows.empty()) return false;
    setWindowTitle(QCoreApplication::translate("folimo::ui::MainWindow", "Metadata of %1").arg(fileName));
    // Qt's own texts for the standard buttons are not loaded; the window's catalogue has these.
    buttons_->button(QDialogButtonBox::Ok)->setText(T("OK"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(T("Cancel"));
    grid_->clearContents();
    grid_->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* key = new QTableWidgetItem(T(rows[i].field->label));
        key->setFlags(Qt::ItemIsEnabled);  // labels are not edited
        grid_->setItem(static_cast<int>(i), 0, key);
        auto* value = new QTableWidgetItem(QString::fromStdString(record.*rows[i].field->member));
        // A value Folimo only reads (the date a photo was taken) can be selected and copied.
        if (!rows[i].editable) value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_->setItem(static_cast<int>(i), 1, value);
    }
    // Wide enough for long values, high enough for every row without scroll bars.
    grid_->resizeRowsToContents();
    int gridHeight = 2 * grid_->frameWidth();
    for (int r = 0; r < grid_->rowCount(); ++r) gridHeight += grid_->rowHeight(r);
    grid_->setMinimumHeight(gridHeight);
    layout()->activate();  // else the dialog keeps the larger minimum of a document shown before
    const QMargins margins = layout()->contentsMargins();
    resize(875, margins.top() + gridHeight + layout()->spacing() + buttons_->sizeHint().height() + margins.bottom());
    if (exec() != QDialog::Accepted) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].editable) record.*rows[i].field->member = grid_->item(static_cast<int>(i), 1)->text().toStdString();
    }
    return true;
}

}  // namespace folimo::ui

#include "ui/metadata_dialog.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "organizer/metadata_edit.h"

namespace folimo::ui {

TForm2::TForm2(QWidget* parent) : QDialog(parent), ValueListEditor1(new QTableWidget(this)) {
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ValueListEditor1);
    ValueListEditor1->setColumnCount(2);
    ValueListEditor1->horizontalHeader()->hide();
    ValueListEditor1->verticalHeader()->hide();
    ValueListEditor1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValueListEditor1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
    ValueListEditor1->setColumnWidth(0, 150);
}

bool TForm2::Execute(Info& record) {
    const std::vector<MetadataRow>& rows = MetadataRows(record.DocType);
    if (rows.empty()) return false;
    setWindowTitle(QCoreApplication::translate("folimo::ui::TForm1", "PDF Meta Data"));
    ValueListEditor1->clearContents();
    ValueListEditor1->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* key = new QTableWidgetItem(QCoreApplication::translate("folimo::ui::TForm1", rows[i].label));
        key->setFlags(Qt::ItemIsEnabled);  // labels are not edited
        ValueListEditor1->setItem(static_cast<int>(i), 0, key);
        ValueListEditor1->setItem(static_cast<int>(i), 1,
                                  new QTableWidgetItem(QString::fromStdString(record.*rows[i].field)));
    }
    // Wide enough for long values, high enough for every row without scroll bars.
    ValueListEditor1->resizeRowsToContents();
    int height = 2 * ValueListEditor1->frameWidth();
    for (int r = 0; r < ValueListEditor1->rowCount(); ++r) height += ValueListEditor1->rowHeight(r);
    resize(875, height);
    const int result = exec();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        record.*rows[i].field = ValueListEditor1->item(static_cast<int>(i), 1)->text().toStdString();
    }
    return result == QDialog::Accepted;
}

}  // namespace folimo::ui

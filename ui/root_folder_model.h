#pragma once
// The folder tree's model: the root folder as the one top node, with the folders below it.
// QFileSystemModel lists the root's siblings too; this filter keeps only the root at that level,
// and leaves hidden folders (".backup") out.
#include <QSortFilterProxyModel>
#include <QString>

class QFileSystemModel;

namespace folimo::ui {

class RootFolderModel : public QSortFilterProxyModel {
public:
    explicit RootFolderModel(QObject* parent);

    void setRoot(const QString& root);
    // The index the view starts from (the root's parent) and the root's own node.
    QModelIndex viewRoot() const;
    QModelIndex rootNode() const;
    QString filePath(const QModelIndex& index) const;
    QModelIndex indexOf(const QString& path) const;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    QFileSystemModel* files_;
    QString root_, above_;
};

}  // namespace folimo::ui

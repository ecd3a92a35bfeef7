/*
 * Shows one folder tree out of a QFileSystemModel and translates between paths and the proxy's
 * indexes. setRoot keeps the cleaned root and its parent folder, which the filter and viewRoot
 * both depend on.
 */
#include "ui/root_folder_model.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>

namespace folimo::ui {

RootFolderModel::RootFolderModel(QObject* parent) : QSortFilterProxyModel(parent), files_(new QFileSystemModel(this)) {
    files_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    setSourceModel(files_);
}

void RootFolderModel::setRoot(const QString& root) {
    root_ = QDir::cleanPath(root);
    const QFileInfo info(root_);
    // For '/home/docs' this is '/home'. A root such as '/' has no parent, so above_ stays empty
    // and viewRoot gives the invalid index.
    above_ = info.isRoot() ? QString() : info.absolutePath();
    files_->setRootPath(above_.isEmpty() ? root_ : above_);
    invalidateFilter();
}

QModelIndex RootFolderModel::viewRoot() const {
    return above_.isEmpty() ? QModelIndex() : mapFromSource(files_->index(above_));
}

QModelIndex RootFolderModel::rootNode() const { return mapFromSource(files_->index(root_)); }

QString RootFolderModel::filePath(const QModelIndex& index) const { return files_->filePath(mapToSource(index)); }

QModelIndex RootFolderModel::indexOf(const QString& path) const {
    return mapFromSource(files_->index(QDir::cleanPath(path)));
}

bool RootFolderModel::filterAcceptsRow(int row, const QModelIndex& parent) const {
    const QModelIndex index = files_->index(row, 0, parent);
    // Only rows directly under above_ are compared with the root. Its ancestors pass, because a
    // proxy can map a row only if its parents are accepted.
    const bool rootLevel = above_.isEmpty() ? !parent.isValid() : files_->filePath(parent) == above_;
    return !rootLevel || QDir::cleanPath(files_->filePath(index)) == root_;
}

}  // namespace folimo::ui

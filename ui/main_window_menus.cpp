// The window's menu bar and toolbar. The menus are laid out as KDE and GNOME applications lay
// theirs out (File, Edit, Tags, View, Help); the Organize page's commands are the same actions
// as in its context menus, so that their keys, texts and enabled states are one.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolBar>

#include "ui/about_page.h"
#include "ui/find_page.h"
#include "ui/main_window.h"
#include "ui/organize_page.h"
#include "ui/theme_icon.h"
#include "ui/user_guide.h"

namespace folimo::ui {

void MainWindow::createFileMenu() {
    const OrganizePage::FileListActions& files = organizePage_->fileListActions();
    const OrganizePage::FolderActions& folders = organizePage_->folderActions();
    fileMenu_ = menuBar()->addMenu(QString());
    fileMenu_->addActions({files.openDocument, files.showMetadata, files.renameFile, files.openLocation});
    // The Find page's results have their own: the menu shows those of the page in view.
    const FindPage::ResultActions& results = findPage_->resultActions();
    fileMenu_->addActions({results.openDocument, results.showInOrganizer, results.openLocation});
    const auto showPageCommands = [this, files, results] {
        const bool finding = pages_->currentWidget() == findPage_;
        for (QAction* action : {files.openDocument, files.openLocation}) action->setVisible(!finding);
        for (QAction* action : {results.openDocument, results.showInOrganizer, results.openLocation})
            action->setVisible(finding);
    };
    connect(pages_, &QTabWidget::currentChanged, this, showPageCommands);
    showPageCommands();
    fileMenu_->addSeparator();
    folderMenu_ = fileMenu_->addMenu(QString());
    folderMenu_->addActions({folders.addFolder, folders.renameFolder, folders.deleteFolder});
    fileMenu_->addSeparator();
    chooseRootAction_ = fileMenu_->addAction(QString());
    connect(chooseRootAction_, &QAction::triggered, this, [this] {
        pages_->setCurrentWidget(organizePage_);
        organizePage_->chooseRootFolder();
    });
    rebuildIndexAction_ = fileMenu_->addAction(QString());
    connect(rebuildIndexAction_, &QAction::triggered, this, [this] { buildIndex(true); });
    fileMenu_->addSeparator();
    quitAction_ = fileMenu_->addAction(QString());
    // Ctrl+Q (Cmd+Q on macOS) even where the platform names no key for quitting.
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction_, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::createMenus() {
    const OrganizePage::FileListActions& files = organizePage_->fileListActions();
    const OrganizePage::PoolActions& pool = organizePage_->poolActions();

    createFileMenu();

    editMenu_ = menuBar()->addMenu(QString());
    undoAction_ = editMenu_->addAction(QString());
    undoAction_->setShortcut(QKeySequence::Undo);
    redoAction_ = editMenu_->addAction(QString());
    redoAction_->setShortcut(QKeySequence::Redo);
    connect(undoAction_, &QAction::triggered, organizePage_, &OrganizePage::undoLastCommand);
    connect(redoAction_, &QAction::triggered, organizePage_, &OrganizePage::redoLastCommand);
    // folimo-cli may have changed the journal since the entries were last named.
    connect(editMenu_, &QMenu::aboutToShow, this, &MainWindow::updateUndoActions);
    editMenu_->addSeparator();
    editMenu_->addActions({files.cutFiles, files.pasteFiles, files.selectAll});
    editMenu_->addSeparator();
    findAction_ = editMenu_->addAction(QString());
    findAction_->setShortcut(QKeySequence::Find);
    connect(findAction_, &QAction::triggered, this, [this] {
        pages_->setCurrentWidget(findPage_);
        findPage_->searchField()->setFocus(Qt::ShortcutFocusReason);
        findPage_->searchField()->selectAll();
    });

    tagsMenu_ = menuBar()->addMenu(QString());
    tagsMenu_->addActions({files.addTags, files.removeTags});
    tagsMenu_->addSeparator();
    tagsMenu_->addActions({files.copyTags, files.pasteTags, files.replaceTags});
    tagsMenu_->addSeparator();
    tagsMenu_->addAction(organizePage_->tagListActions().renameEverywhere);
    tagsMenu_->addSeparator();
    poolMenu_ = tagsMenu_->addMenu(QString());
    poolMenu_->addActions({pool.addCategory, pool.addTag, pool.deleteItem, pool.assignShortcut});
    poolMenu_->addSeparator();
    poolMenu_->addActions({pool.backupPool, pool.restorePool});

    // The pages in turn, from whichever control has the focus.
    viewMenu_ = menuBar()->addMenu(QString());
    const auto turn = [this](int step) {
        pages_->setCurrentIndex((pages_->currentIndex() + step + pages_->count()) % pages_->count());
    };
    nextPageAction_ = viewMenu_->addAction(QString());
    nextPageAction_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_Tab)});
    connect(nextPageAction_, &QAction::triggered, this, [turn] { turn(1); });
    previousPageAction_ = viewMenu_->addAction(QString());
    previousPageAction_->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
    connect(previousPageAction_, &QAction::triggered, this, [turn] { turn(-1); });

    helpMenu_ = menuBar()->addMenu(QString());
    userGuideAction_ = helpMenu_->addAction(QString());
    userGuideAction_->setShortcut(QKeySequence::HelpContents);
    connect(userGuideAction_, &QAction::triggered, this, &MainWindow::showUserGuide);
    aboutAction_ = helpMenu_->addAction(QString());
    connect(aboutAction_, &QAction::triggered, this, [this] { pages_->setCurrentWidget(aboutPage_); });
    aboutPage_->onGuideLink = [this] { showUserGuide(); };

    setMenuIcons();
}

void MainWindow::setMenuIcons() {
    const OrganizePage::FileListActions& files = organizePage_->fileListActions();
    for (const auto& [action, icon] : std::initializer_list<std::pair<QAction*, const char*>>{
             {files.addTags, "list-add"},
             {files.removeTags, "list-remove"},
             {files.copyTags, "edit-copy"},
             {files.pasteTags, "edit-paste"},
             {files.showMetadata, "document-properties"},
             {files.openDocument, "document-open"},
             {files.cutFiles, "edit-cut"},
             {files.selectAll, "edit-select-all"},
             {organizePage_->folderActions().addFolder, "folder-new"},
             {undoAction_, "edit-undo"},
             {redoAction_, "edit-redo"},
             {findAction_, "edit-find"},
             {quitAction_, "application-exit"},
             {userGuideAction_, "help-contents"},
             {aboutAction_, "help-about"},
         }) {
        action->setIcon(ThemeIcon(icon));
    }
    rebuildIndexAction_->setIcon(ThemeIcon("view-refresh", QStyle::SP_BrowserReload));
}

void MainWindow::createToolBar() {
    const OrganizePage::FileListActions& files = organizePage_->fileListActions();
    toolBar_ = addToolBar(QString());
    toolBar_->setObjectName(QStringLiteral("mainToolBar"));
    toolBar_->setMovable(false);
    // Icons alone or with their texts, as the desktop's style has it; a command whose icon the
    // theme lacks shows its text.
    toolBar_->setToolButtonStyle(Qt::ToolButtonFollowStyle);
    toolBar_->addActions({files.addTags, files.removeTags, files.copyTags, files.pasteTags, files.showMetadata});
    toolBar_->addSeparator();
    toolBar_->addActions({rebuildIndexAction_, findAction_, undoAction_});
}

void MainWindow::retranslateMenus() {
    fileMenu_->setTitle(tr("&File"));
    folderMenu_->setTitle(tr("Fol&der"));
    chooseRootAction_->setText(tr("&Choose Root Folder…"));
    rebuildIndexAction_->setText(tr("Re&build Search Index"));
    rebuildIndexAction_->setToolTip(tr("Read the files under the root folder into the search index again"));
    quitAction_->setText(tr("&Quit"));
    editMenu_->setTitle(tr("&Edit"));
    findAction_->setText(tr("&Find…"));
    findAction_->setToolTip(tr("Find documents by their tags or names"));
    tagsMenu_->setTitle(tr("&Tags"));
    poolMenu_->setTitle(tr("P&ool of Tags"));
    viewMenu_->setTitle(tr("&View"));
    nextPageAction_->setText(tr("&Next Page"));
    previousPageAction_->setText(tr("&Previous Page"));
    helpMenu_->setTitle(tr("&Help"));
    userGuideAction_->setText(tr("User &Guide"));
    aboutAction_->setText(tr("&About Folimo"));
    toolBar_->setWindowTitle(tr("Main Toolbar"));
    updateUndoActions();
}

void MainWindow::showUserGuide() {
    auto* guide = findChild<UserGuide*>();
    if (!guide) guide = new UserGuide(this);
    guide->showIn(languageCode_);
}

}  // namespace folimo::ui

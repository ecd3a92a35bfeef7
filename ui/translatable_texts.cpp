// The English texts the window translates at run time that no tr() call in ui/ spells out:
// texts made by organizer/ and index/, which hold no Qt and so cannot mark them (the About page,
// the metadata dialog's row labels, the user messages), and the captions and messages of the
// window's dialogs and commands. lupdate collects only texts it sees marked, so each one is
// marked here once, in the window's translation context, and languages/folimo.de.po carries its
// German text. A text here must match its use character for character, with %1, %2 where the
// C++ message has a number.
//
// Left out on purpose: the title "Folimo", the About heading "Backups:", and the few texts the
// window sets by code for each language (the language box and the Find grid's first three titles).
#include <QtGlobal>

namespace folimo::ui {
namespace {

[[maybe_unused]] constexpr const char* kTranslatableTexts[] = {
    // About page (organizer/about_text.cpp).
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "How to use this app"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow",
                      "Folimo directly reads tags from document files and writes changes back to the files. Any third "
                      "party application, such as Windows Search, can make use of them. Keep your favourite directory "
                      "structure - no need for complicated and expensive Document Management Systems!"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow",
                      "The app is currently restricted to the following document files: PDF, Microsoft Office (since "
                      "2007: Word, Excel, PowerPoint), LibreOffice/OpenOffice, JPG pictures (tags only), and MP3 audio "
                      "files (ID 3.1 only)."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "File browser:"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow",
                      "First select the root directory of your document collection. Select one or multiple files to "
                      "show or modify tags. Double-click will open a selected file. Use the context menu (right click) "
                      "to make changes."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Pool of tags:"),
    QT_TRANSLATE_NOOP(
        "folimo::ui::MainWindow",
        "Create your personal pool of most frequently used tags and drag & drop tags to the list box "
        "above. Selected files will automatically be tagged. You can also drag && drop existing tags back "
        "into your pool of tags. Alternatively, you can use the right-click menu to add or delete tags."),
    QT_TRANSLATE_NOOP(
        "folimo::ui::MainWindow",
        "If a PDF file is encrypted, existing tags cannot be read but new tags can be added. (If your PDF "
        "application asks you if you want to save changes to the encrypted file after opening, reply "
        "\"no\".)"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow",
                      "Choose among Options if and how many backups you want to keep of a file in a hidden folder "
                      "named '.backup' just below the original file directory."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Index and find documents:"),

    // Options page.
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Send feedback"),

    // Metadata dialog: the field labels of formats/document_kinds.cpp.
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Title"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Subject"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Author"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Creator"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Producer"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Tags"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Comments"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Category"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Date of creation"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Date of modification"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Artist"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Album"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Year"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "This function is not available for JPG files."),

    // Pool of tags.
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Add a category name"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Category already exists."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Add a tag"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "This tag already exists."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Are you sure you want to delete this item?"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Backup your Pool of Tags"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Restore your Pool of Tag from previously saved file"),

    // Tagging (organizer/tagging.h).
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Add a tag to selected files"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "This will delete tag(s) from the file(s) selected. Continue?"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "The file is already tagged with this tag."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "%1 files are being updated..."),

    // File and folder commands (organizer/file_commands.h).
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Error while trying to open the document."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Enter new filename"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "File could not be renamed."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow",
                      "The index must be rebuilt after renaming folders. Do you want to continue?"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Rename"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "New directory name:"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Folder could not be renamed."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Add directory"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Directory does not seem to be empty."),

    // Index build and searches (index/build.h, index/search.h).
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Index for %1 files built in %2 seconds."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "%1 file(s) could not be read."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "%1 document(s) found in %2 seconds."),

    // Find page: result grid titles after the first three, and its context menu.
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "CreateDate"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "ModifyDate"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Open Document (double click)"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Navigate to organizer"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Open location in file manager"),

    // Filter dialog.
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Filter"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Logic"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "AND (all conditions must be met)"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "OR (one condition must be met)"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Tags:"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Categories:"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Additonal condition:"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "CreateDate between"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "ModeDate between"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "and"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Document type"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow",
                      "Under OR logic the ticked document types restrict the result as well."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "OK"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Reset"),

    // Problem messages (core/problem.cpp), one template per problem code: %1 the path, %2 the
    // detail. "%2" and "%1: %2" need no translation.
    QT_TRANSLATE_NOOP("folimo::Problem", "%1: the file does not exist"),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1: a file of that name is already there"),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1: unsupported file type"),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1 could not be read: %2"),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1 could not be written: %2"),
    QT_TRANSLATE_NOOP("folimo::Problem", "File could not be renamed."),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1 could not be moved: %2"),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1 was copied, but the original could not be removed: %2"),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1 was changed, but its tags could not be read for the index: %2"),
    QT_TRANSLATE_NOOP("folimo::Problem", "Folder could not be created (%2)."),
    QT_TRANSLATE_NOOP("folimo::Problem", "Folder could not be renamed."),
    QT_TRANSLATE_NOOP("folimo::Problem", "Directory does not seem to be empty."),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1 could not be deleted: %2"),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1 is damaged; what could be read was read: %2"),
};

}  // namespace
}  // namespace folimo::ui

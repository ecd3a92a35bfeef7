// The English texts the window translates at run time that no tr() call in ui/ spells out: texts
// made below ui/, which holds the only Qt and so the only marks (the About page's sentences, the
// metadata dialog's field labels, the problem messages' templates), and the texts the filter and
// metadata dialogs look up by the window's context. lupdate collects only texts it sees marked,
// so each one is marked here once, in the context it is looked up in, and
// languages/folimo.de.po carries its German text. A text here must match its use character for
// character, with %1, %2 where the C++ message has a number.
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
    QT_TRANSLATE_NOOP(
        "folimo::ui::MainWindow",
        "The app is currently restricted to the following document files: PDF, Microsoft Office (since "
        "2007: Word, Excel, PowerPoint), LibreOffice/OpenOffice, JPEG, PNG, TIFF and WebP pictures, and MP3, FLAC, Ogg "
        "(Vorbis, Opus) and M4A audio files."),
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

    // Filter dialog.
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Filter"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Logic"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "AND (all conditions must be met)"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "OR (one condition must be met)"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Tags:"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Categories:"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Additional condition:"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Created between"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Modified between"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Empty for any date; Delete empties it"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Any category"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "and"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Document type"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow",
                      "Under OR logic the ticked document types restrict the result as well."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "OK"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Reset"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Without these tags:"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow",
                      "Documents carrying any of these tags are left out, under AND and OR logic."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Add the typed tag(s) to the list"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Remove the selected tag from the list"),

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
    QT_TRANSLATE_NOOP("folimo::Problem", "%1 was written, but it cannot be read back: %2"),
    QT_TRANSLATE_NOOP("folimo::Problem", "Folder could not be created (%2)."),
    QT_TRANSLATE_NOOP("folimo::Problem", "Folder could not be renamed."),
    QT_TRANSLATE_NOOP("folimo::Problem", "Directory does not seem to be empty."),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1 could not be deleted: %2"),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1 is damaged; what could be read was read: %2"),
    QT_TRANSLATE_NOOP("folimo::Problem", "The search index %1 is damaged: %2"),
    QT_TRANSLATE_NOOP("folimo::Problem",
                      "The search index was damaged (%2). It was kept as %1, and a new one is built."),
};

}  // namespace
}  // namespace folimo::ui

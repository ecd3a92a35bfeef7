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
    // Key names that Qt's German catalogue leaves in English, as menus show them beside an entry.
    QT_TRANSLATE_NOOP("QShortcut", "Return"),

    // About page (organizer/about_text.cpp).
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow",
                      "Folimo keeps the tags of your documents inside the files themselves, where every program that "
                      "reads document metadata finds them: PDF, Microsoft Office (Word, Excel, PowerPoint), "
                      "LibreOffice/OpenOffice, JPEG, PNG, TIFF and WebP pictures, and MP3, FLAC, Ogg (Vorbis, Opus) "
                      "and M4A audio files."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow",
                      "Encrypted PDF files are read and tagged as well: at once when they open without a password, "
                      "as most do; with their password when you give it, which Folimo keeps only until it is closed. "
                      "The new tags are encrypted like the rest of the file."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Read the user guide"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "(Help menu, F1)"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Licence"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow",
                      "Folimo is proprietary software. Copyright © the Folimo developers; all rights reserved."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Libraries used"),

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
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Combine Conditions"),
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
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Document Types"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow",
                      "Under OR logic the ticked document types restrict the result as well."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "OK"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Reset"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Without these tags:"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow",
                      "Documents carrying any of these tags are left out, under AND and OR logic."),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Add the typed tags to the list"),
    QT_TRANSLATE_NOOP("folimo::ui::MainWindow", "Remove the selected tag from the list"),

    // Problem messages (core/problem.cpp), one template per problem code: %1 the path, %2 the
    // detail. "%2" and "%1: %2" need no translation.
    QT_TRANSLATE_NOOP("folimo::Problem", "%1: the file does not exist"),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1: a file of that name is already there"),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1: unsupported file type"),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1 could not be read: %2"),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1 could not be written: %2"),
    QT_TRANSLATE_NOOP("folimo::Problem", "%1: the PDF is protected by a password"),
    QT_TRANSLATE_NOOP("folimo::Problem",
                      "%1: the PDF's permissions forbid changing it. To tag it anyway, turn on \"Tag encrypted PDF "
                      "files whose permissions forbid changes\" in Options (Tag_restricted_PDF in config.ini)."),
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

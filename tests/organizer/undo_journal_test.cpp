// The undo journal: commands recorded, undone and redone through the write path, over real files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/separator.h"
#include "formats/metadata_io.h"
#include "organizer/document_write.h"
#include "organizer/metadata_edit.h"
#include "organizer/tag_rename.h"
#include "organizer/undo_journal.h"
#include "tests/support/documents.h"

namespace folimo {
namespace {
namespace fs = std::filesystem;
using test::MakeDocument;
using test::ReadFile;
using test::ScratchDir;
using test::TagsOf;
using test::WriteFile;

// Google Test builds a new fixture for each test, so both folders and the index tables start
// fresh. The helpers make a new UndoJournal from config.path() on each call, so the history passes
// between steps through that folder, while settings and tables stay the same objects throughout a
// test.
class Undo : public ::testing::Test {
protected:
    // The separator is process-wide, and the expected tag texts below are written with ';', so it
    // is set again before each test.
    void SetUp() override { SetCurrentSeparator(';'); }

    // Makes the file and enters it into the index, as a build would.
    fs::path File(const std::string& name, const std::string& tags) {
        return test::MakeIndexedDocument(tables, dir / name, tags);
    }

    // Adds the tag to the files and records the command.
    void AddAndRecord(const std::vector<fs::path>& files, const std::string& tag, int keep = 20) {
        // An empty old tag with a new one means adding; the damaged-journal test removes with the
        // arguments the other way round. The result's changes are what the journal needs for
        // stepping back.
        const TagWriteResult result = ApplyTagChange(files, "", tag, settings, tables, {});
        // A failed ASSERT returns from this helper alone: nothing is recorded, but the calling
        // test goes on.
        ASSERT_TRUE(result.failures.empty()) << Describe(result.failures.front());
        UndoJournal(config.path()).record("Add " + tag, result.changes, keep);
    }

    static std::vector<std::string> Tags(const std::vector<fs::path>& files) {
        std::vector<std::string> tags;
        for (const fs::path& file : files) tags.push_back(TagsOf(file));
        return tags;
    }

    // Undoes (redoes) through a journal object of its own, as a new process would.
    UndoneCommand Step(bool backwards, const TagWriteProgress& progress = {}) {
        UndoJournal journal(config.path());
        std::optional<UndoneCommand> done =
            backwards ? journal.undo(settings, tables, {}, progress) : journal.redo(settings, tables, {}, progress);
        // Throwing lets the tests use the command directly. An exception that leaves a test body
        // is reported as a failure of that test.
        if (!done) throw std::runtime_error("nothing to step");
        return std::move(*done);
    }

    ScratchDir dir, config;
    Settings settings;
    IndexTables tables;
};

TEST_F(Undo, ATaggingCommandIsUndoneAndRedoneAfterARestart) {
    // Four formats with differently written tag texts. The comparison is on the raw text, so an
    // undo that rebuilt "Tax;alpha" or "y,x" from parsed tags in another order or style would
    // fail.
    const std::vector<fs::path> files{File("a.pdf", "Tax;alpha"), File("b.docx", "beta"), File("c.mp3", "y,x"),
                                      File("d.jpg", "pic")};
    const std::vector<std::string> before = Tags(files);
    AddAndRecord(files, "New");
    const std::vector<std::string> after = Tags(files);
    EXPECT_EQ(UndoJournal(config.path()).undoLabel(), "Add New");

    const UndoneCommand undone = Step(true);
    EXPECT_EQ(undone.label, "Add New");
    EXPECT_TRUE(undone.result.failures.empty()) << Describe(undone.result.failures.front());
    EXPECT_EQ(undone.result.written, files.size());
    EXPECT_EQ(Tags(files), before);  // the texts as they were, delimiters too
    // The index has to follow the files: after the undo no document is linked to "New", and after
    // the redo all four are again.
    EXPECT_TRUE(tables.DocsWithTag("New").empty());
    EXPECT_EQ(UndoJournal(config.path()).undoLabel(), std::nullopt);
    EXPECT_EQ(UndoJournal(config.path()).redoLabel(), "Add New");

    const UndoneCommand redone = Step(false);
    EXPECT_TRUE(redone.result.failures.empty());
    EXPECT_EQ(Tags(files), after);
    EXPECT_EQ(tables.DocsWithTag("New").size(), files.size());
    EXPECT_EQ(UndoJournal(config.path()).undoLabel(), "Add New");
}

TEST_F(Undo, ARenameIsUndoneFileByFile) {
    // The three files spell the tag "Tax", "tax" and "TAX", and the last also holds "taxes"
    // beforehand. Renaming "Taxes" back to "Tax" could not bring these texts back, so the undo has
    // to use what was recorded for each file.
    const std::vector<fs::path> files{File("a.pdf", "Tax;alpha"), File("b.odt", "zeta;tax"),
                                      File("c.docx", "taxes;TAX;q")};
    const std::vector<std::string> before = Tags(files);
    const TagWriteResult renamed = RenameTagEverywhere("Tax", "Taxes", settings, tables, {});
    ASSERT_EQ(renamed.written, files.size());
    UndoJournal(config.path()).record("Rename", renamed.changes, 20);

    const UndoneCommand undone = Step(true);

    EXPECT_TRUE(undone.result.failures.empty()) << Describe(undone.result.failures.front());
    EXPECT_EQ(Tags(files), before);
    EXPECT_EQ(DocumentsCarrying(tables, "tax").size(), files.size());
}

TEST_F(Undo, AMetadataEditIsUndoneWhateverTheModificationDateBecameSince) {
    const fs::path file = File("a.pdf", "Tax");
    Info before;
    ReadMetadata(file, before, settings);
    Info edited = before;
    edited.Title = "New title";
    edited.Author = "M\xC3\xB6we";
    // The journal entry below takes the before and after records returned by this write, not the
    // local ones passed in.
    const MetadataWrite write = WriteMetadataChanges(file, before, edited, settings, tables, {});
    ASSERT_TRUE(write.written);
    UndoJournal(config.path()).record("Edit metadata", {{file, write.before, write.after}}, 20);
    // Another write that changed only the date.
    Settings keepDate;
    keepDate.write(keys::ChangeModifyDate, false);
    // The date now differs from the one the edit left behind. An undo that counted the
    // modification date when checking for later changes would refuse this file.
    ASSERT_TRUE(
        DocumentWriter(keepDate).write(file, [](Info& record) { record.ModDate = "D:19990101000000"; }).written());

    const UndoneCommand undone = Step(true);

    EXPECT_TRUE(undone.result.failures.empty()) << Describe(undone.result.failures.front());
    Info now;
    ReadMetadata(file, now, settings);
    EXPECT_EQ(now.Title, "A title");
    // The author was empty before the edit, so the undo has to clear the field; treating an empty
    // recorded value as "nothing to restore" would leave the new author in place.
    EXPECT_EQ(now.Author, "");
    EXPECT_EQ(now.Keywords, "Tax");
    Step(false);
    ReadMetadata(file, now, settings);
    EXPECT_EQ(now.Author, "M\xC3\xB6we");
}

TEST_F(Undo, WhatTheWriterTidiedOnUndoIsWhatRedoExpects) {
    const std::vector<fs::path> files{File("stray.docx", "beta;")};
    AddAndRecord(files, "New");

    // The recorded text is "beta;", but the file ends up with "beta". If the journal kept
    // expecting "beta;", the redo would take the file for one changed by someone else, so it has
    // to go by the text that was really stored.
    Step(true);
    EXPECT_EQ(Tags(files), std::vector<std::string>{"beta"});  // the writer takes off the stray ';'
    const UndoneCommand redone = Step(false);

    EXPECT_TRUE(redone.result.failures.empty()) << Describe(redone.result.failures.front());
    EXPECT_EQ(Tags(files), std::vector<std::string>{"beta;New"});
}

TEST_F(Undo, AFileChangedSinceIsLeftAsItIsAndNamed) {
    const fs::path kept = File("kept.pdf", "a");
    const fs::path changed = File("changed.docx", "b");
    AddAndRecord({kept, changed}, "New");
    // This rewrites the document without going through the index or the journal, so its tags no
    // longer match the recorded "b;New".
    MakeDocument(changed, "b;New;other");  // another program's change
    const std::string changedBytes = ReadFile(changed);

    const UndoneCommand undone = Step(true);

    // One refused file does not stop the command: kept.pdf is still restored and counted as the
    // single written file, while changed.docx must stay the same byte for byte.
    ASSERT_EQ(undone.result.failures.size(), 1u);
    EXPECT_EQ(undone.result.failures[0].path, changed);
    EXPECT_NE(Describe(undone.result.failures[0]).find(changed.string() + ": was changed after 'Add New'"),
              std::string::npos)
        << Describe(undone.result.failures[0]);
    EXPECT_EQ(ReadFile(changed), changedBytes);
    EXPECT_EQ(TagsOf(kept), "a");
    EXPECT_EQ(undone.result.written, 1u);
}

TEST_F(Undo, ACancelledUndoStaysUndoableAndFinishesTheRest) {
    const std::vector<fs::path> files{File("a.pdf", "a"), File("b.pdf", "b")};
    AddAndRecord(files, "New");
    // Returning false stops the step. The callback gets the file about to be handled, so a.pdf is
    // restored and b.pdf is left untouched, still tagged "b;New".
    const auto cancelAfterOne = [&](std::size_t, std::size_t, const fs::path& current) { return current != files[1]; };

    const UndoneCommand cancelled = Step(true, cancelAfterOne);
    EXPECT_EQ(cancelled.result.untouched, 1u);
    EXPECT_EQ(Tags(files), (std::vector<std::string>{"a", "b;New"}));
    EXPECT_EQ(UndoJournal(config.path()).undoLabel(), "Add New");

    // The second run meets a.pdf already back at "a". That must not be reported as a change made
    // since, and once b.pdf is restored too the command moves over to the redo side.
    const UndoneCommand finished = Step(true);
    EXPECT_TRUE(finished.result.failures.empty()) << Describe(finished.result.failures.front());
    EXPECT_EQ(Tags(files), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(UndoJournal(config.path()).redoLabel(), "Add New");
}

TEST_F(Undo, KeepsTheLastStepsAndANewCommandDropsWhatCouldBeRedone) {
    const std::vector<fs::path> files{File("a.pdf", "base")};
    // With two commands kept, recording t3 drops t1 from the journal, though its tag stays in the
    // file. From "base;t1;t2;t3" the two undos lead to "base;t1" and no further.
    for (const char* tag : {"t1", "t2", "t3"}) AddAndRecord(files, tag, 2);

    EXPECT_EQ(Step(true).label, "Add t3");
    EXPECT_EQ(Step(true).label, "Add t2");
    // Called directly because Step would throw here; an exhausted journal answers with no command.
    EXPECT_EQ(UndoJournal(config.path()).undo(settings, tables, {}), std::nullopt);  // t1 was dropped
    EXPECT_EQ(TagsOf(files[0]), "base;t1");

    EXPECT_EQ(Step(false).label, "Add t2");
    // After t2 is redone, t3 could still be redone. Recording t4 at this point discards t3, so the
    // history becomes t2, t4 and is undone in the reverse order.
    AddAndRecord(files, "t4");
    EXPECT_EQ(UndoJournal(config.path()).redoLabel(), std::nullopt);
    EXPECT_EQ(Step(true).label, "Add t4");
    EXPECT_EQ(Step(true).label, "Add t2");
}

TEST_F(Undo, PathsThatAreNoUtf8AreKeptWhole) {
    // The byte E9 followed by '.' is not valid UTF-8, so the path cannot be put into JSON text as
    // it stands.
    const std::vector<fs::path> files{File("caf\xE9.pdf", "a")};
    AddAndRecord(files, "New");

    const UndoneCommand undone = Step(true);

    EXPECT_TRUE(undone.result.failures.empty()) << Describe(undone.result.failures.front());
    EXPECT_EQ(TagsOf(files[0]), "a");
}

TEST_F(Undo, ADamagedJournalIsLeftAsItIsAndNamed) {
    const fs::path file = File("a.pdf", "a");
    // In turn: JSON cut off midway, an array where an object is expected, a position of 2 with no
    // commands, an unknown field name, and a hex path whose digits are not hexadecimal.
    const std::string damaged[] = {
        "{\"version\":1,\"position\":0,\"comm",
        "[]",
        "{\"version\":1,\"position\":2,\"commands\":[]}",
        "{\"version\":1,\"position\":1,\"commands\":[{\"label\":\"x\",\"time\":\"t\",\"files\":[{\"path\":\"" +
            file.string() + "\",\"fields\":{\"colour\":{\"before\":\"a\",\"after\":\"b\"}}}]}]}",
        "{\"version\":1,\"position\":1,\"commands\":[{\"label\":\"x\",\"time\":\"t\",\"files\":[{\"path\":{\"hex\":"
        "\"zz\"},\"fields\":{}}]}]}",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        UndoJournal journal(config.path());
        // The journal object exists before this text is written, so the damage has to be noticed
        // when a method is called. From the second round on, the constructor also meets the
        // previous round's damaged file and must not throw.
        WriteFile(journal.file(), text);
        const TagWriteResult result = ApplyTagChange({file}, "", "New", settings, tables, {});
        try {
            journal.record("Add New", result.changes, 20);
            ADD_FAILURE() << "recorded into a damaged journal";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(journal.file().string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadFile(journal.file()), text);
        // Asking for the label gives nothing, whereas an actual undo throws; neither touches the
        // document, which keeps "a;New".
        EXPECT_EQ(journal.undoLabel(), std::nullopt);
        EXPECT_THROW(journal.undo(settings, tables, {}), Error);
        EXPECT_EQ(TagsOf(file), "a;New");
        // Takes the tag off again so that the next round starts from "a" and has a real change to
        // record.
        ApplyTagChange({file}, "New", "", settings, tables, {});
    }
}

}  // namespace
}  // namespace folimo

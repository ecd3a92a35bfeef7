/*
 * Drives Settings through INI files in a scratch folder, and the choice of the configuration
 * folder through environment variables. A value goes from write() into the object, reaches the
 * file with save(), and is checked as text in the file or through a second object on the same
 * path. The environment is shared by the whole process, so the folder test puts both variables
 * back at its end.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/config_folder.h"
#include "core/error.h"
#include "tests/support/scratch.h"

namespace folimo {
namespace {

using test::ScratchDir;

TEST(Settings, AbsentKeysGiveTheirDefaults) {
    ScratchDir dir;
    const Settings s(dir / "config.ini");  // no file yet
    EXPECT_EQ(s.read(keys::Language), "en");
    EXPECT_TRUE(s.read(keys::ConfirmDeleteTag));
    EXPECT_TRUE(s.read(keys::IncludeSubs));
    EXPECT_TRUE(s.read(keys::ChangeModifyDate));
    EXPECT_TRUE(s.read(keys::Backup));
    EXPECT_EQ(s.read(keys::Backups), 0);
    EXPECT_TRUE(s.read(keys::XmlPrio));
    EXPECT_EQ(s.read(keys::Separator), 1);
    EXPECT_EQ(s.read(keys::FormWidth), 1233);
    EXPECT_EQ(s.read(keys::FormHeight), 709);
    EXPECT_EQ(s.read(keys::RootFolder), "/home");
    // The default of this key comes from the caller: with nothing stored, the second argument is
    // returned.
    EXPECT_EQ(s.read(keys::BackupPath, "/current/folder"), "/current/folder");
    EXPECT_EQ(s.read(keys::WorkingRoot), "");
    EXPECT_FALSE(s.read(keys::CatalogExists));
}

TEST(Settings, ASaveThatFailsLeavesTheOldFile) {
    ScratchDir dir;
    const auto file = dir / "config.ini";
    test::WriteFile(file, "[Prompts]\nBackups = 2\n");
    Settings s(file);
    s.write(keys::Backups, 4);
    test::PermissionsEnforced enforced;
    ::chmod(dir.path().c_str(), 0500);
    // Mode 0500 forbids new entries in the folder but leaves the existing file writable, so an
    // in-place rewrite would succeed here. The throw shows that saving needs to create something
    // beside the old file.
    EXPECT_THROW(s.save(), Error);
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(test::ReadFile(file), "[Prompts]\nBackups = 2\n");
    // The failed save kept the pending value: 4 reaches the file now without a second write().
    s.save();
    EXPECT_EQ(Settings(file).read(keys::Backups), 4);
}

TEST(Settings, WritesTheStoredFormsAndReadsThemBack) {
    ScratchDir dir;
    const auto file = dir / "config.ini";
    {
        Settings s(file);
        s.write(keys::Backup, false);
        s.write(keys::XmlPrio, true);
        s.write(keys::Backups, 3);
        s.write(keys::Separator, 2);
        s.write(keys::Language, "de");
        s.write(keys::RootFolder, "/data/Dokumente mit Umlaut \xC3\xA4");
        s.save();
    }
    const std::string text = test::ReadFile(file);
    EXPECT_NE(text.find("[Prompts]"), std::string::npos);
    EXPECT_NE(text.find("Backup = 0"), std::string::npos) << text;
    EXPECT_NE(text.find("XML_Prio = 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Backups = 3"), std::string::npos) << text;
    EXPECT_NE(text.find("[Dateien]"), std::string::npos) << text;

    // A second object on the same path, so the values come from the file and not from the memory
    // of the first.
    const Settings again(file);
    EXPECT_FALSE(again.read(keys::Backup));
    EXPECT_EQ(again.read(keys::Backups), 3);
    EXPECT_EQ(again.read(keys::Separator), 2);
    EXPECT_EQ(again.read(keys::Language), "de");
    EXPECT_EQ(again.read(keys::RootFolder), "/data/Dokumente mit Umlaut \xC3\xA4");
    EXPECT_TRUE(again.read(keys::ConfirmDeleteTag));  // never written: still its default
}

TEST(Settings, ReadsFilesWrittenByHand) {
    ScratchDir dir;
    // No spaces around the equals sign here, unlike the form save() writes; both have to be
    // understood. Text where a number belongs gives the default, so Backups reads as 0.
    test::WriteFile(dir / "config.ini",
                    "[Prompts]\nSeparator=0\nBackup=1\nInclude_subs=0\nBackups=not a number\n[Form]\nWidth=800\n");
    const Settings s(dir / "config.ini");
    EXPECT_EQ(s.read(keys::Separator), 0);
    EXPECT_TRUE(s.read(keys::Backup));
    EXPECT_FALSE(s.read(keys::IncludeSubs));
    EXPECT_EQ(s.read(keys::Backups), 0);
    EXPECT_EQ(s.read(keys::FormWidth), 800);
}

TEST(ConfigFolder, ExplicitFolderThenEnvironmentThenXdg) {
    ScratchDir dir;
    // The values are copied into strings at once, because setenv may invalidate what getenv
    // returned. Afterwards the pointers serve just to tell "was set" from "was not set".
    const char* old = std::getenv("FOLIMO_CONFIG_DIR");
    const std::string saved = old ? old : "";
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    ::setenv("FOLIMO_CONFIG_DIR", (dir / "env").c_str(), 1);
    EXPECT_EQ(ConfigFolder(dir / "explicit"), dir / "explicit");
    EXPECT_EQ(ConfigFolder(), dir / "env");
    // None of a, b and c exists yet, so the missing parents have to be made as well.
    const auto made = PrepareConfigFolder(dir / "a" / "b" / "c");
    EXPECT_TRUE(std::filesystem::is_directory(made));
    ::unsetenv("FOLIMO_CONFIG_DIR");
    ::setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
#ifndef __APPLE__
    EXPECT_EQ(ConfigFolder(), dir / "xdg" / "Folimo");
#endif
    // The variable was unset above, so nothing is left to do if it was absent before.
    // XDG_CONFIG_HOME still holds the scratch path and needs the extra branch.
    if (old) ::setenv("FOLIMO_CONFIG_DIR", saved.c_str(), 1);
    if (oldXdg)
        ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

// What the index build reads on its threads: every value as it was, untouched by later writes.
TEST(Settings, ASnapshotKeepsTheValuesOfItsMoment) {
    test::ScratchDir dir;
    test::WriteFile(dir / "config.ini", "[Prompts]\nInclude_subs=0\nSeparator=2\n[Dateien]\nVerzeichnis=/data\n");
    Settings settings(dir / "config.ini");
    const Settings copy = settings.snapshot();
    settings.write(keys::IncludeSubs, true);
    settings.write(keys::RootFolder, "/elsewhere");
    EXPECT_FALSE(copy.read(keys::IncludeSubs));
    EXPECT_EQ(copy.read(keys::Separator), 2);
    EXPECT_EQ(copy.read(keys::RootFolder), "/data");
    EXPECT_THROW(copy.save(), Error);  // tied to no file
}

}  // namespace
}  // namespace folimo

#pragma once
// What went wrong, in one shape for every command: a problem code that callers decide by, the
// path it concerns, and a detail (most often the system's reason) that the message carries.
//
// Each code has one English message template with %1 (the path) and %2 (the detail). The window
// translates the template and fills it (ui/problem_text.h); the command line and logs fill the
// English one (Describe). Nothing decides by comparing message texts: ask the code.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folimo {

enum class ProblemCode {
    Failed,           // a failure described by its detail alone
    FileMissing,      // the file does not exist (any more)
    NameTaken,        // a file of that name is already at the target
    NotDocument,      // a file type Folimo does not handle
    CannotRead,       // the file could not be read
    CannotWrite,      // the file could not be written; it is unchanged
    WriteRefused,     // Folimo does not write this file, or not this record into it
    PasswordNeeded,   // an encrypted document that opens only with a password, not given (or wrong)
    ChangeForbidden,  // an encrypted document whose permissions forbid changes (a setting allows them)
    FileNotRenamed,   // a file kept its name
    FileNotMoved,     // a file stayed where it was
    OriginalKept,     // a file copied to another volume whose original could not be removed
    NotIndexed,       // a file changed, but the index could not take what it holds now
    NotReadBack,      // a file written, but not readable afterwards
    FolderNotCreated,
    FolderNotRenamed,
    FolderNotEmpty,    // a folder that still holds something was not deleted
    FolderNotDeleted,  // a folder could not be deleted for another reason
    DamagedButRead,    // a warning: the file is damaged; what could be read was read
    IndexDamaged,      // the search index database is damaged or not an index
    IndexSetAside,     // a damaged search index was kept under another name (the path); a new one is built
};

struct Problem {
    ProblemCode code = ProblemCode::Failed;
    std::filesystem::path path;
    std::string detail;
    friend bool operator==(const Problem&, const Problem&) = default;
};

// The English message template of the code, with %1 for the path and %2 for the detail.
std::string_view MessageTemplate(ProblemCode code);
// The template with %1 and %2 put in (each once, in either order; %% is a percent sign).
std::string FillTemplate(std::string_view messageTemplate, std::string_view path, std::string_view detail);
// The problem's English message.
std::string Describe(const Problem& problem);

// What a command that may fail reports: nothing went wrong, or the problem that stopped it; and
// the warnings it met on the way (a command may succeed with warnings).
struct Outcome {
    std::optional<Problem> problem;
    std::vector<Problem> warnings;

    Outcome() = default;
    Outcome(Problem stopped) : problem(std::move(stopped)) {}  // NOLINT: a problem is an outcome
    bool ok() const { return !problem; }
    explicit operator bool() const { return ok(); }
};

// The outcome's problem and warnings as one English text, joined by "; "; empty when there are
// none.
std::string Describe(const Outcome& outcome);

// The detail of a problem about the path: the text without the path in front ("<path>: ..."),
// which the message template puts there itself.
std::string DetailAbout(const std::filesystem::path& path, std::string_view text);

}  // namespace folimo

#include "core/problem.h"

namespace folimo {

std::string_view MessageTemplate(ProblemCode code) {
    switch (code) {
        case ProblemCode::Failed: return "%2";
        case ProblemCode::FileMissing: return "%1: the file does not exist";
        case ProblemCode::NameTaken: return "%1: a file of that name is already there";
        case ProblemCode::NotDocument: return "%1: unsupported file type";
        case ProblemCode::CannotRead: return "%1 could not be read: %2";
        case ProblemCode::CannotWrite: return "%1 could not be written: %2";
        case ProblemCode::WriteRefused: return "%1: %2";
        case ProblemCode::PasswordNeeded: return "%1: the PDF is protected by a password";
        case ProblemCode::ChangeForbidden:
            return "%1: the PDF's permissions forbid changing it. To tag it anyway, turn on \"Tag encrypted PDF "
                   "files whose permissions forbid changes\" in Options (Tag_restricted_PDF in config.ini).";
        case ProblemCode::FileNotRenamed: return "File could not be renamed.";
        case ProblemCode::FileNotMoved: return "%1 could not be moved: %2";
        case ProblemCode::OriginalKept: return "%1 was copied, but the original could not be removed: %2";
        case ProblemCode::NotIndexed: return "%1 was changed, but its tags could not be read for the index: %2";
        case ProblemCode::NotReadBack: return "%1 was written, but it cannot be read back: %2";
        case ProblemCode::FolderNotCreated: return "Folder could not be created (%2).";
        case ProblemCode::FolderNotRenamed: return "Folder could not be renamed.";
        case ProblemCode::FolderNotEmpty: return "Directory does not seem to be empty.";
        case ProblemCode::FolderNotDeleted: return "%1 could not be deleted: %2";
        case ProblemCode::DamagedButRead: return "%1 is damaged; what could be read was read: %2";
        case ProblemCode::IndexDamaged: return "The search index %1 is damaged: %2";
        case ProblemCode::IndexSetAside:
            return "The search index was damaged (%2). It was kept as %1, and a new one is built.";
    }
    return "%2";
}

std::string FillTemplate(std::string_view messageTemplate, std::string_view path, std::string_view detail) {
    std::string text;
    text.reserve(messageTemplate.size() + path.size() + detail.size());
    for (std::size_t i = 0; i < messageTemplate.size(); ++i) {
        const char c = messageTemplate[i];
        const char next = i + 1 < messageTemplate.size() ? messageTemplate[i + 1] : '\0';
        if (c == '%' && (next == '1' || next == '2' || next == '%')) {
            // Filled in one pass: a path or detail holding "%2" is not filled again.
            if (next == '1')
                text += path;
            else if (next == '2')
                text += detail;
            else
                text += '%';
            // Skips the second character of the pair: "%%1" gives "%1", because the second '%' is
            // consumed and cannot start a placeholder.
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}

std::string Describe(const Problem& problem) {
    return FillTemplate(MessageTemplate(problem.code), problem.path.string(), problem.detail);
}

std::string Describe(const Outcome& outcome) {
    std::string text = outcome.problem ? Describe(*outcome.problem) : std::string();
    // The test for empty text keeps "; " from leading when there are warnings but no problem.
    for (const Problem& warning : outcome.warnings) text += (text.empty() ? "" : "; ") + Describe(warning);
    return text;
}

std::string DetailAbout(const std::filesystem::path& path, std::string_view text) {
    const std::string prefix = path.string() + ": ";
    // For the path "a.txt", "a.txt: denied" becomes "denied", while "b.txt: denied" stays whole.
    // An empty path is left out because its prefix would be a bare ": ".
    if (!path.empty() && text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return std::string(text);
}

}  // namespace folimo

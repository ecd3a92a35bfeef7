/*
 * Keeps a history of metadata commands in a JSON file and replays them backwards or forwards.
 * Recording reduces the written files to the fields that differ, cuts off what could still be
 * redone and appends the command; a step puts one side of a command back through ApplyRecordChange
 * and moves the position. Both take the lock, read the journal afresh, change it and write it back
 * before letting go, so that processes do not overwrite each other's entries. The label queries
 * read without the lock.
 */
#include "organizer/undo_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/error.h"
#include "core/file_ops.h"
#include "core/text_encoding.h"
#include "formats/document_kinds.h"
#include "organizer/tag_rename.h"

namespace folimo {
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// The layout of the journal's file; another number is a layout this program cannot read.
constexpr int kLayoutVersion = 1;
// How long a process waits for another one to finish with the journal.
constexpr std::chrono::seconds kLockPatience(30);

// One field's value on each side of a command. `field` points into the metadata field table and is
// not owned; the file stores the field's name, and reading looks the pointer up again.
struct FieldChange {
    const MetadataField* field = nullptr;
    std::string before;
    std::string after;
};

// One file of a command with its changed fields. ChangedFiles makes the path absolute and leaves
// out files without a changed field.
struct FileEntry {
    fs::path path;
    std::vector<FieldChange> fields;
};

struct Command {
    std::string label;
    std::string time;  // UTC, ISO 8601
    std::vector<FileEntry> files;
};

// The commands oldest first; those before `position` are done (undoable), the rest undone
// (redoable).
struct Journal {
    // From 0 to commands.size(), both included. With 3 commands and position 2, undo takes index 1
    // and redo takes index 2; at 0 there is nothing to undo, at 3 nothing to redo.
    std::size_t position = 0;
    std::vector<Command> commands;
};

// Why the journal's text is not a journal.
class Damaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Holds the exclusive lock on the journal while it lives.
class JournalLock {
public:
    explicit JournalLock(const fs::path& lockFile) {
        // O_CREAT makes the lock file on first use, and O_CLOEXEC keeps the descriptor, and with
        // it the lock, from passing to a program started meanwhile.
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd_ < 0) throw Error(Problem{ProblemCode::CannotWrite, lockFile, std::strerror(errno)});
        const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
        // Asks without blocking and sleeps between tries, because a blocking flock has no time
        // limit of its own.
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            // Saved at once, since the close below may change errno before the message is made.
            const int err = errno;
            if (err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS) return;  // a file system without locks
            // Another holder or an interrupting signal means trying again until the deadline; a
            // different error ends the wait at once. The descriptor is closed by hand because the
            // destructor does not run when a constructor throws.
            if ((err != EWOULDBLOCK && err != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                ::close(fd_);
                throw Error(Problem{ProblemCode::Failed, lockFile,
                                    lockFile.string() + ": the undo journal is in use by another Folimo program (" +
                                        std::strerror(err) + "). Try again."});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~JournalLock() { ::close(fd_); }  // closing releases the lock
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

private:
    int fd_ = -1;
};

// The lock sits on a file of its own beside the journal, so it does not depend on the journal
// existing yet or on how a write replaces it.
fs::path LockFile(const fs::path& journalFile) { return fs::path(journalFile.string() + ".lock"); }

// --- Texts: paths and values may hold any bytes, and are kept whole ---

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        // Where char is signed, a byte above 0x7f would be negative and the shift would give a
        // negative index; as unsigned, 0xe9 gives 'e' and '9'.
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xf];
    }
    return hex;
}

// Takes lower-case digits, the ones Hex writes; an upper-case one counts as damage.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw Damaged("a byte text holds '" + std::string(1, c) + "'");
}

// The reverse of Hex, two digits to a byte: "e9" gives 14 * 16 + 9 = 233. The length check keeps
// hex[i + 1] inside the text.
std::string Unhex(std::string_view hex) {
    if (hex.size() % 2 != 0) throw Damaged("a byte text has an odd length");
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes += static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
    }
    return bytes;
}

// A JSON string where the bytes are UTF-8, else {"hex": "..."}.
json TextToJson(std::string_view bytes) {
    // The JSON library refuses to write a string that is not UTF-8, so other bytes, which file
    // names may hold, go out as hex digits.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return json{{"hex", Hex(bytes)}};
}

std::string TextFromJson(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object() && value.size() == 1 && value.contains("hex") && value["hex"].is_string()) {
        return Unhex(value["hex"].get<std::string>());
    }
    throw Damaged("a text is neither a string nor bytes");
}

const json& Member(const json& object, const char* name) {
    // Tested first because operator[] on a const JSON object must not be given a missing name. The
    // reference returned points into `object` and lives no longer than it does.
    if (!object.is_object() || !object.contains(name)) throw Damaged(std::string("\"") + name + "\" is missing");
    return object[name];
}

const json& ArrayMember(const json& object, const char* name) {
    const json& value = Member(object, name);
    if (!value.is_array()) throw Damaged(std::string("\"") + name + "\" is not a list");
    return value;
}

// --- The journal as JSON ---

json ToJson(const FileEntry& entry) {
    json fields = json::object();
    for (const FieldChange& change : entry.fields) {
        fields[std::string(change.field->name)] = {{"before", TextToJson(change.before)},
                                                   {"after", TextToJson(change.after)}};
    }
    // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
    return {{"path", TextToJson(entry.path.string())}, {"fields", std::move(fields)}};
}

json ToJson(const Journal& journal) {
    json commands = json::array();
    for (const Command& command : journal.commands) {
        json files = json::array();
        for (const FileEntry& entry : command.files) files.push_back(ToJson(entry));
        commands.push_back({{"label", TextToJson(command.label)}, {"time", command.time}, {"files", std::move(files)}});
    }
    return {{"version", kLayoutVersion}, {"position", journal.position}, {"commands", std::move(commands)}};
}

FileEntry FileEntryFromJson(const json& value) {
    FileEntry entry;
    entry.path = TextFromJson(Member(value, "path"));
    const json& fields = Member(value, "fields");
    // items() also walks arrays, giving positions as names, so the shape is checked before the
    // loop.
    if (!fields.is_object()) throw Damaged("\"fields\" is not an object");
    for (const auto& [name, change] : fields.items()) {
        const MetadataField* field = FindMetadataField(name);
        // An unknown name rejects the whole journal; dropping the field would let a later undo put
        // back only part of a change.
        if (field == nullptr) throw Damaged("no field is called '" + name + "'");
        entry.fields.push_back({field, TextFromJson(Member(change, "before")), TextFromJson(Member(change, "after"))});
    }
    return entry;
}

Journal JournalFromJson(const json& value) {
    // Checked before the rest is read, so that a file of another layout is reported as that and
    // not as missing members.
    if (!Member(value, "version").is_number_integer() || value["version"].get<int>() != kLayoutVersion) {
        throw Damaged("it is of another layout");
    }
    Journal journal;
    for (const json& command : ArrayMember(value, "commands")) {
        Command read{TextFromJson(Member(command, "label")), TextFromJson(Member(command, "time")), {}};
        for (const json& file : ArrayMember(command, "files")) read.files.push_back(FileEntryFromJson(file));
        journal.commands.push_back(std::move(read));
    }
    // Read after the commands, since their number is its upper limit. Equal to that number is
    // valid and means that nothing is left to redo.
    const json& position = Member(value, "position");
    if (!position.is_number_unsigned() || position.get<std::size_t>() > journal.commands.size()) {
        throw Damaged("its position is out of range");
    }
    journal.position = position.get<std::size_t>();
    return journal;
}

// The journal in the file; an empty one when there is no file.
Journal ReadJournal(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // Only a file known to be absent counts as an empty journal. If it exists or the check
        // itself fails, an error is raised; taking it as empty would let the next write replace
        // the history.
        if (!fs::exists(file, ec) && !ec) return {};
        throw Error(Problem{ProblemCode::CannotRead, file, std::strerror(errno)});
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw Error(Problem{ProblemCode::CannotRead, file, std::strerror(errno)});
    try {
        // A file of no length ends up here too: an empty text is not JSON, so it is reported as
        // damaged and not taken for a new journal.
        return JournalFromJson(json::parse(text.str()));
    } catch (const json::exception& e) {
        throw Error(
            Problem{ProblemCode::CannotRead, file,
                    std::string("the undo journal is damaged (") + e.what() + "); delete it to begin a new one"});
    } catch (const Damaged& e) {
        throw Error(
            Problem{ProblemCode::CannotRead, file,
                    std::string("the undo journal is damaged (") + e.what() + "); delete it to begin a new one"});
    }
}

void WriteJournal(const fs::path& file, const Journal& journal) {
    std::string text;
    // The whole text is made before the file is touched, so a failure here leaves the old journal
    // as it was.
    try {
        text = ToJson(journal).dump(1);
    } catch (const json::exception& e) {  // a text that is valid UTF-8 to us but not to the library
        throw Error(Problem{ProblemCode::CannotWrite, file, e.what()});
    }
    WriteFileAtomically(file, text);
}

// --- Recording ---

// The fields of the kind that Folimo writes and that differ between the records. The
// modification date is left out: the writers set it themselves, so it differs after every write
// and no file would ever hold what undo expects.
std::vector<FieldChange> ChangedFields(const Info& before, const Info& after) {
    // Compares through the member pointers of the field table. The document kind is taken from the
    // earlier record; a field that this kind does not write is passed over, as undo could not put
    // it back.
    std::vector<FieldChange> changed;
    for (const MetadataField& field : AllMetadataFields()) {
        if (field.member == &Info::ModDate || !KindWritesField(before.DocType, field.name)) continue;
        const std::string& was = before.*field.member;
        const std::string& is = after.*field.member;
        if (was != is) changed.push_back({&field, was, is});
    }
    return changed;
}

// A path that means the same file from another working folder.
fs::path Absolute(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    // The normal form is worked out from the text alone: "/a/./b/../c" becomes "/a/c". That lets
    // two spellings of a path meet in one entry. When the working folder cannot be found, the path
    // stays as given.
    return ec ? path : absolute.lexically_normal();
}

// The files that changed in a kept field, each once: from its first "before" to its last "after".
std::vector<FileEntry> ChangedFiles(const std::vector<WrittenFile>& changes) {
    // The pointers lead into `changes`, which outlives the spans.
    struct Span {
        fs::path path;
        const Info* before;
        const Info* after;
    };
    std::vector<Span> spans;
    std::unordered_map<std::string, std::size_t> byPath;
    for (const WrittenFile& change : changes) {
        const fs::path path = Absolute(change.path);
        // spans.size() is the index the new span will get. For a path seen before, emplace inserts
        // nothing and returns the index stored the first time.
        const auto [it, added] = byPath.emplace(path.string(), spans.size());
        if (added)
            spans.push_back({path, &change.before, &change.after});
        else
            spans[it->second].after = &change.after;
    }
    std::vector<FileEntry> files;
    for (const Span& span : spans) {
        // Compares the two ends of the span: a title going A to B and then B to C is kept as A to
        // C, and one going A to B and back to A is no change, so its file may drop out.
        std::vector<FieldChange> fields = ChangedFields(*span.before, *span.after);
        if (!fields.empty()) files.push_back({span.path, std::move(fields)});
    }
    return files;
}

std::string NowUtc() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A folder that exists already is no error. A failure is reported against the journal's file, the
// thing that could not be written.
void MakeFolder(const fs::path& folder, const fs::path& journalFile) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Error(Problem{ProblemCode::CannotWrite, journalFile, ec.message()});
}

// --- Undo and redo ---

// Puts the values of one side of the command back into its files: the "before" values going
// backwards (undo), the "after" values going forwards (redo). What each write left is what the
// other direction then expects to find.
TagWriteResult PutBack(Command& command, bool backwards, const Settings& settings, IndexTables& tables,
                       const GroupLookup& groupOf, const TagWriteProgress& progress) {
    // Points at the entries inside `command`, so that the values read back below land in the
    // journal that the caller writes. The files vector must not grow while these pointers are in
    // use.
    std::unordered_map<std::string, FileEntry*> byPath;
    std::vector<fs::path> files;
    for (FileEntry& entry : command.files) {
        byPath.emplace(entry.path.string(), &entry);
        files.push_back(entry.path);
    }
    const std::string changed =
        "was changed after '" + command.label + (backwards ? "'" : "' was undone") + "; it is left as it is";
    const auto change = [&](const fs::path& path, Info& record) {
        const auto found = byPath.find(path.string());
        if (found == byPath.end()) throw Error("the file is not in the command");
        // Both sides are judged over all recorded fields before any is set. Undoing a title change
        // A to B: a file holding B gets A, one holding A is done already, and one holding C is
        // refused. Two fields standing on different sides match neither and are refused too.
        bool atSource = true, atTarget = true;
        for (const FieldChange& field : found->second->fields) {
            const std::string& now = record.*field.field->member;
            atSource = atSource && now == (backwards ? field.after : field.before);
            atTarget = atTarget && now == (backwards ? field.before : field.after);
        }
        // Tested before the refusal: when a cancelled step is run again, the files it already put
        // back stand at the target and are passed over instead of being reported as changed.
        if (atTarget) throw NothingToWrite();
        if (!atSource) throw Error(changed);
        for (const FieldChange& field : found->second->fields) {
            record.*field.field->member = backwards ? field.before : field.after;
        }
    };
    TagWriteResult result = ApplyRecordChange(files, change, settings, tables, groupOf, progress);
    // Keeps what was read back, which may differ from the value sent. The opposite step compares
    // with this side, so without the update it would refuse a file that nobody had touched. Files
    // that were not written keep their recorded values.
    for (const WrittenFile& written : result.changes) {
        const auto found = byPath.find(written.path.string());
        if (found == byPath.end()) continue;
        for (FieldChange& field : found->second->fields) {
            (backwards ? field.before : field.after) = written.after.*field.field->member;
        }
    }
    return result;
}

}  // namespace

UndoJournal::UndoJournal(const fs::path& configFolder) : file_(configFolder / "undo.json") {}

// Appends a command at the position, after cutting off what was undone, then trims the oldest.
// With 3 commands and position 1, the last two are dropped and the new one becomes the second.
void UndoJournal::record(const std::string& label, const std::vector<WrittenFile>& changes, int keep) {
    std::vector<FileEntry> files = ChangedFiles(changes);
    // A command without a kept change leaves the journal alone, so commands waiting to be redone
    // survive it.
    if (files.empty()) return;
    // Done before locking, because the lock file is created in the same folder.
    MakeFolder(file_.parent_path(), file_);
    const JournalLock lock(LockFile(file_));
    Journal journal = ReadJournal(file_);  // read under the lock: another process may have recorded
    journal.commands.erase(journal.commands.begin() + static_cast<std::ptrdiff_t>(journal.position),
                           journal.commands.end());
    journal.commands.push_back({label, NowUtc(), std::move(files)});
    // Zero or a negative number keeps nothing: the new command is trimmed as well and an empty
    // journal is written. With 12 commands and keep 10, the first 2 go.
    const std::size_t kept = keep < 1 ? 0 : static_cast<std::size_t>(keep);
    if (journal.commands.size() > kept) {
        journal.commands.erase(journal.commands.begin(), journal.commands.end() - static_cast<std::ptrdiff_t>(kept));
    }
    journal.position = journal.commands.size();
    WriteJournal(file_, journal);
}

// Takes no lock, so it does not wait for a running command; the label can be out of date by the
// time a step is taken, and step therefore looks the command up again.
std::optional<std::string> UndoJournal::labelAt(bool backwards) const {
    Journal journal;
    try {
        journal = ReadJournal(file_);
    } catch (const Error&) {
        return std::nullopt;  // undo and redo say what is wrong with it
    }
    if (backwards) {
        if (journal.position == 0) return std::nullopt;
        return journal.commands[journal.position - 1].label;
    }
    if (journal.position == journal.commands.size()) return std::nullopt;
    return journal.commands[journal.position].label;
}

std::optional<std::string> UndoJournal::undoLabel() const { return labelAt(true); }
std::optional<std::string> UndoJournal::redoLabel() const { return labelAt(false); }

std::optional<UndoneCommand> UndoJournal::step(bool backwards, const Settings& settings, IndexTables& tables,
                                               const GroupLookup& groupOf, const TagWriteProgress& progress) {
    // Held while the files are written: a command recorded meanwhile would otherwise drop this one.
    const JournalLock lock(LockFile(file_));
    Journal journal = ReadJournal(file_);
    if (backwards ? journal.position == 0 : journal.position == journal.commands.size()) return std::nullopt;
    // A reference into the journal, so that what PutBack stores in the command is part of the text
    // written below.
    Command& command = journal.commands[backwards ? journal.position - 1 : journal.position];
    UndoneCommand done{command.label, PutBack(command, backwards, settings, tables, groupOf, progress)};
    // A cancelled step leaves the position where it was, so the same command can be run again for
    // the remaining files. Files that were refused do not hold the position back.
    if (done.result.untouched == 0) {
        if (backwards)
            --journal.position;
        else
            ++journal.position;
    }
    // Written after a cancel as well, since PutBack may have replaced recorded values with what
    // was read back.
    try {
        WriteJournal(file_, journal);
    } catch (const Error& e) {  // the files are written all the same: told with them
        Problem problem = e.problem();
        if (problem.path.empty()) problem.path = file_;
        done.result.failures.push_back(std::move(problem));
    }
    return done;
}

std::optional<UndoneCommand> UndoJournal::undo(const Settings& settings, IndexTables& tables,
                                               const GroupLookup& groupOf, const TagWriteProgress& progress) {
    return step(true, settings, tables, groupOf, progress);
}

std::optional<UndoneCommand> UndoJournal::redo(const Settings& settings, IndexTables& tables,
                                               const GroupLookup& groupOf, const TagWriteProgress& progress) {
    return step(false, settings, tables, groupOf, progress);
}

// Returns the problem instead of throwing: by now the files of the command are written, and a
// journal that cannot be kept must not make the command look failed. Without a path of its own,
// the problem is given the journal's.
std::optional<Problem> RecordForUndo(const fs::path& configFolder, const Settings& settings, const std::string& label,
                                     const std::vector<WrittenFile>& changes) {
    try {
        UndoJournal(configFolder).record(label, changes, settings.read(keys::UndoSteps));
    } catch (const Error& e) {
        Problem problem = e.problem();
        if (problem.path.empty()) problem.path = UndoJournal(configFolder).file();
        return problem;
    }
    return std::nullopt;
}

}  // namespace folimo

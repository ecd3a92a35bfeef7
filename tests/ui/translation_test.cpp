// The German catalogue: every text the sources mark for translation has a German text in
// languages/folimo.de.po, the catalogue holds no texts the sources dropped, gettext accepts it,
// and the folimo_de.qm the build makes of it gives the same German texts where the window looks
// for it.
#include <gtest/gtest.h>

#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <vector>

namespace folimo {
namespace {

const QString kSourceDir = QStringLiteral(FOLIMO_SOURCE_DIR);
const QString kCatalogue = kSourceDir + QStringLiteral("/languages/folimo.de.po");

struct Message {
    QString context, source, translation;
    QString type;             // "" when finished; else "unfinished", "vanished" or "obsolete"
    QStringList pluralForms;  // of a text with %n: German has one form for 1 and one for the rest
    QString describe() const { return context + QStringLiteral(" | \"") + source + QStringLiteral("\""); }
};

struct ToolRun {
    bool ran = false;
    int exitCode = -1;
    QString output;  // stdout and stderr
};

ToolRun RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted() || !process.waitForFinished(120000)) {
        run.output = process.errorString();
        return run;
    }
    run.ran = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

// The messages of a Qt .ts file.
std::vector<Message> ReadTs(const QString& path) {
    std::vector<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    bool numerus = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        const auto name = xml.name();
        if (name == QLatin1String("context")) {
            context.clear();
        } else if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            message = Message{context, {}, {}, {}, {}};
            numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (name == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            if (numerus) {
                while (xml.readNextStartElement()) message.pluralForms << xml.readElementText();
                message.translation = message.pluralForms.join(QString());
            } else {
                message.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
            messages.push_back(message);
        }
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return messages;
}

// The catalogue as a .ts, and the same after lupdate compared it with the sources (texts that
// are new come in unfinished, texts the sources dropped are marked vanished). The lupdate options
// are those of scripts/update-translations.sh, except that nothing is dropped here.
class Catalogue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        const QString asIs = dir_->filePath(QStringLiteral("catalogue.ts"));
        const QString refreshed = dir_->filePath(QStringLiteral("refreshed.ts"));
        ToolRun run =
            RunTool(QStringLiteral(FOLIMO_LCONVERT), {QStringLiteral("-i"), kCatalogue, QStringLiteral("-o"), asIs});
        if (!run.ran || run.exitCode != 0) {
            failure_ = "lconvert could not read the catalogue: " + run.output.toStdString();
            return;
        }
        QFile::copy(asIs, refreshed);
        run = RunTool(QStringLiteral(FOLIMO_LUPDATE),
                      {QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-I"), kSourceDir,
                       kSourceDir + QStringLiteral("/ui"), QStringLiteral("-ts"), refreshed});
        if (!run.ran || run.exitCode != 0) {
            failure_ = "lupdate failed: " + run.output.toStdString();
            return;
        }
        catalogue_ = new std::vector<Message>(ReadTs(asIs));
        sources_ = new std::vector<Message>(ReadTs(refreshed));
    }
    static void TearDownTestSuite() {
        delete catalogue_;
        delete sources_;
        delete dir_;
        catalogue_ = sources_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!failure_.empty()) FAIL() << failure_;
    }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline std::vector<Message>* catalogue_ = nullptr;
    static inline std::vector<Message>* sources_ = nullptr;
    static inline std::string failure_;
};

bool Current(const Message& m) { return m.type != QLatin1String("vanished") && m.type != QLatin1String("obsolete"); }

TEST_F(Catalogue, EveryTextOfTheSourcesHasAGermanTranslation) {
    std::string missing;
    int current = 0;
    for (const Message& m : *sources_) {
        if (!Current(m)) continue;
        ++current;
        if (m.type == QLatin1String("unfinished") || m.translation.trimmed().isEmpty())
            missing += "\n  " + m.describe().toStdString();
    }
    EXPECT_GT(current, 0) << "lupdate found no texts in ui/";
    EXPECT_TRUE(missing.empty()) << "Texts without a German translation in languages/folimo.de.po "
                                    "(run scripts/update-translations.sh, then fill in their msgstr):"
                                 << missing;
}

TEST_F(Catalogue, HoldsNoTextTheSourcesDropped) {
    std::string stale;
    for (const Message& m : *sources_) {
        if (!Current(m)) stale += "\n  " + m.describe().toStdString();
    }
    EXPECT_TRUE(stale.empty()) << "Texts in languages/folimo.de.po that no source uses any more "
                                  "(scripts/update-translations.sh drops them):"
                               << stale;
}

// The .qm is looked up the way the window does it: folimo_de in a "languages" folder beside the
// program. Both programs that show the window are checked: folimo in the build folder, and the
// test programs in tests/ (this one among them).
TEST_F(Catalogue, TheBuiltCatalogueGivesTheGermanTextsBesideEachProgram) {
    const QStringList folders = {QStringLiteral(FOLIMO_BINARY_DIR) + QStringLiteral("/languages"),
                                 QCoreApplication::applicationDirPath() + QStringLiteral("/languages")};
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral("folimo_de"), folder));
        int compared = 0;
        for (const Message& m : *catalogue_) {
            if (!Current(m) || !m.type.isEmpty()) continue;
            const QByteArray context = m.context.toUtf8(), source = m.source.toUtf8();
            if (m.pluralForms.isEmpty()) {
                EXPECT_EQ(translator.translate(context.constData(), source.constData()), m.translation)
                    << m.describe().toStdString();
            }
            for (int n = 1; n <= m.pluralForms.size(); ++n) {
                EXPECT_EQ(translator.translate(context.constData(), source.constData(), nullptr, n),
                          m.pluralForms[n - 1])
                    << m.describe().toStdString() << " for " << n;
            }
            ++compared;
        }
        EXPECT_GT(compared, 0);
        // Texts the window shows at once, in the contexts their tr() calls use.
        for (const auto& [context, english] : {std::pair{"folimo::ui::MainWindow", "&Organize"},
                                               std::pair{"folimo::ui::OrganizePage", "Rebuild Search Index"}}) {
            const QString german = translator.translate(context, english);
            EXPECT_FALSE(german.isEmpty()) << english;
            EXPECT_NE(german, QString::fromUtf8(english));
        }
    }
}

TEST(CatalogueLint, MsgfmtAcceptsIt) {
    const QString msgfmt = QStandardPaths::findExecutable(QStringLiteral("msgfmt"));
    if (msgfmt.isEmpty()) GTEST_SKIP() << "msgfmt (gettext) is not installed; the PO was not linted";
    const ToolRun run =
        RunTool(msgfmt, {QStringLiteral("--check"), QStringLiteral("-o"), QStringLiteral("/dev/null"), kCatalogue});
    ASSERT_TRUE(run.ran) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.trimmed().isEmpty()) << "msgfmt --check warns:\n" << run.output.toStdString();
}

}  // namespace
}  // namespace folimo

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

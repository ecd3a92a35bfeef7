// Listing a folder of many documents in the window: the names, kind icons and tags from the
// index of 5,000 documents (or FILES) in one folder, as the file list shows them when the folder
// is selected. The folder is made in a temp folder (small MP3 files, every tenth with an
// unindexed sibling), indexed once, then listed PASSES times; the best pass is reported.
//
// Usage: bench_list_folder [FILES] [PASSES]   (runs offscreen)
#include <QApplication>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/silent_prompter.h"
#include "ui/main_window.h"
#include "ui/organize_page.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int files = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 5;
    QApplication app(argc, argv);
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / ("folimo-list-bench-" + std::to_string(::getpid()));
    const fs::path folder = work / "docs";
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i) {
        std::string block(128, '\0');
        block.replace(0, 3, "TAG");
        const std::string tags = "tag" + std::to_string(i % 50) + ";project " + std::to_string(i % 7);
        block.replace(97, tags.size(), tags);
        std::ofstream(folder / ("document " + std::to_string(i) + ".mp3"), std::ios::binary)
            << std::string(64, 'a') << block;
    }
    bench::SilentPrompter prompter;
    {
        folimo::ui::MainWindow window(work / "config", prompter);
        window.show();
        window.organizePage().setRootFolder(QString::fromStdString(folder.string()));
        window.WaitForBuild();
        double best = 1e9;
        for (int p = 0; p < passes; ++p) {
            const auto start = std::chrono::steady_clock::now();
            window.organizePage().showFolder(QString::fromStdString(folder.string()));
            QCoreApplication::processEvents();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::printf("list-folder files=%d rows=%d best_ms=%.1f (goal < 300 ms: %s)\n", files,
                    window.organizePage().fileList()->topLevelItemCount(), best * 1000, best < 0.3 ? "met" : "MISSED");
    }
    fs::remove_all(work);
    return 0;
}

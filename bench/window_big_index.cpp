// The window over a very big index (made by bench_index_tables with FOLIMO_BENCH_KEEP=DIR): how
// long the window takes to start on it, and its memory after the start and after the searches the
// Find page runs most (by part of the path, by a typical tag). The window is not shown, so that it
// does not sync the index with a root folder.
//
// Usage: bench_window_big_index CONFIG_DIR   (runs offscreen; CONFIG_DIR holds index.sqlite)
#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/silent_prompter.h"
#include "ui/find_page.h"
#include "ui/main_window.h"

namespace {

// "VmRSS" or "VmHWM" (the peak) of this process, in KiB.
long MemoryKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CONFIG_DIR\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::SilentPrompter prompter;
    const auto start = std::chrono::steady_clock::now();
    folimo::ui::MainWindow window(argv[1], prompter);
    const double opened = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long started = MemoryKiB("VmRSS") / 1024;
    std::printf("window start seconds=%.3f rss_mb=%ld documents=%zu\n", opened, started,
                window.tables().RowCount("TDoks"));
    const auto search = [&](const char* what, const QString& text) {
        window.findPage().searchField()->setText(text);
        const auto t0 = std::chrono::steady_clock::now();
        window.findPage().searchTyped();
        QCoreApplication::processEvents();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("find %-32s rows=%7d seconds=%.3f rss_mb=%ld\n", what,
                    window.findPage().resultView()->model()->rowCount(), took, MemoryKiB("VmRSS") / 1024);
    };
    search("part of the path ('Folder 123/')", QStringLiteral("Folder 123/"));
    search("part of the path ('Document 00')", QStringLiteral("Document 00"));
    // A tag of the long tail, where most tags are.
    const std::string tag = window.tables().TagName(15000);
    search(("a typical tag ('" + tag + "')").c_str(), QString::fromStdString(tag));
    std::printf("window peak rss_mb=%ld (goal < 500 MB)\n", MemoryKiB("VmHWM") / 1024);
    return 0;
}

// The Find page over a big index: 100,000 documents with 5 tags each from 20,000 tags (the tag of
// rank r drawn with weight 1/r), entered straight into the window's index; then a search for a
// typical tag, a search by a folder name (200 documents) and one by a common part of the path
// (1,000 documents) are run as the search button runs them, and the time until the grid holds
// the rows is reported (best of PASSES).
//
// Usage: bench_find_grid [PASSES]   (runs offscreen)
#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "bench/silent_prompter.h"
#include "ui/find_page.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int passes = argc > 1 ? std::atoi(argv[1]) : 5;
    QApplication app(argc, argv);
    namespace fs = std::filesystem;
    const fs::path config = fs::temp_directory_path() / ("folimo-find-bench-" + std::to_string(::getpid()));
    bench::SilentPrompter prompter;
    {
        folimo::ui::MainWindow window(config, prompter);
        window.show();
        folimo::IndexTables& t = window.tables();
        std::mt19937 random(42);
        std::vector<double> weights(20000);
        for (int r = 0; r < 20000; ++r) weights[r] = 1.0 / (r + 1);
        std::discrete_distribution<int> pick(weights.begin(), weights.end());
        {
            folimo::IndexTables::Batch batch(t);
            std::vector<folimo::RowId> tagIds(20000, -1);
            for (int i = 0; i < 100000; ++i) {
                const std::string path = "/home/user/Documents/folder " + std::to_string(i % 500) + "/" +
                                         (i % 100 == 0 ? "invoice " : "document ") + std::to_string(i) + ".pdf";
                const folimo::RowId doc = t.AddDoc(path, "2021-03-04", "");
                for (int k = 0; k < 5; ++k) {
                    const int r = pick(random);
                    if (tagIds[r] < 0) tagIds[r] = t.EnterTag("tag " + std::to_string(r), -1);
                    t.Link(tagIds[r], doc);
                }
            }
        }
        const auto time = [&](const char* what, const QString& text) {
            double best = 1e9;
            int rows = 0;
            for (int p = 0; p < passes; ++p) {
                window.findPage().searchField()->setText(text);
                const auto start = std::chrono::steady_clock::now();
                window.findPage().searchTyped();
                QCoreApplication::processEvents();
                best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                rows = window.findPage().resultView()->model()->rowCount();
            }
            std::printf("find %-28s rows=%6d best_ms=%7.1f (goal < 200 ms: %s)\n", what, rows, best * 1000,
                        best < 0.2 ? "met" : "MISSED");
        };
        time("typical tag ('tag 500')", QStringLiteral("tag 500"));
        time("folder name ('folder 77/')", QStringLiteral("folder 77/"));
        time("part of the path ('invoice')", QStringLiteral("invoice"));
    }
    fs::remove_all(config);
    return 0;
}

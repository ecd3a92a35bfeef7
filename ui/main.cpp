// Folimo's window program.
#include <QApplication>

#include "core/buffer_reuse.h"
#include "core/config_folder.h"
#include "core/error.h"
#include "ui/main_window.h"
#include "ui/prompter.h"

int main(int argc, char** argv) {
    folimo::ReuseLargeBuffers();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Folimo"));
    // The desktop finds the window's icon and name through the installed desktop file.
    QApplication::setDesktopFileName(QStringLiteral("io.github.folimo.Folimo"));
    folimo::ui::DialogPrompter prompter;
    std::filesystem::path config;
    try {
        config = folimo::PrepareConfigFolder();
    } catch (const folimo::Error& e) {
        // Without a configuration folder every setting takes its default for this run.
        config = folimo::ConfigFolder();
    }
    folimo::ui::MainWindow window(config, prompter);
    prompter.setOwner(&window);
    window.show();
    return app.exec();
}

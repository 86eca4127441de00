// vantorm: the desktop program. Builds the main window over the conversion control and runs the
// event loop until the window is closed.
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "app/help_location.h"
#include "app/main_frame.h"
#include "app/program_icon.h"
#include "avi/ffmpeg_log.h"
#include "app/conversion_components.h"
#include "convert/logind_shutdown.h"
#include "convert/settings_store.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    vantorm::LimitFfmpegLogging();
    QApplication::setApplicationName("Vantorm");
    QApplication::setApplicationVersion(VANTORM_VERSION_TEXT);
    QApplication::setDesktopFileName("vantorm");
    QApplication::setWindowIcon(vantorm::ProgramIcon());

    vantorm::ConversionComponents components;
    vantorm::LogindShutdown shutdown;
    vantorm::ProgramEnvironment environment;
    environment.settingsFile = vantorm::SettingsStore::DefaultFile();
    environment.components = &components;
    environment.shutdown = &shutdown;
    environment.openAddress = [](const QString& address) { return QDesktopServices::openUrl(QUrl(address)); };
    environment.helpIndex = vantorm::FindHelpIndex(QCoreApplication::applicationDirPath().toStdString());

    vantorm::MainFrame frame(std::move(environment));
    frame.show();
    const bool started = frame.Start();
    const int code = application.exec();
    return started ? code : 1;
}

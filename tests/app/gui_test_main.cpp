// Runs the GUI test classes: the one named by the first argument, or all of them.
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "avi/ffmpeg_log.h"

namespace vantorm::test {
std::map<std::string, std::function<std::unique_ptr<QObject>()>>& GuiTests();
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    vantorm::LimitFfmpegLogging();
    QApplication::setApplicationName("Vantorm");
    auto& tests = vantorm::test::GuiTests();
    int failures = 0;
    if (argc > 1 && argv[1][0] != '-') {
        const auto it = tests.find(argv[1]);
        if (it == tests.end()) {
            std::fprintf(stderr, "no test class %s\n", argv[1]);
            return 2;
        }
        auto object = it->second();
        char* args[] = {argv[0]};
        return QTest::qExec(object.get(), 1, args);
    }
    for (const auto& [name, make] : tests) {
        auto object = make();
        failures += QTest::qExec(object.get(), argc, argv) != 0;
    }
    return failures;
}

#include "tests/app/gui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <map>

namespace vantorm::test {

std::map<std::string, std::function<std::unique_ptr<QObject>()>>& GuiTests() {
    static std::map<std::string, std::function<std::unique_ptr<QObject>()>> tests;
    return tests;
}

bool RegisterGuiTest(const char* name, std::function<std::unique_ptr<QObject>()> make) {
    GuiTests()[name] = std::move(make);
    return true;
}

bool TestComponents::Create(ConvertContext& c, ConvertFrontEnd& f, PreviewTarget& p) {
    context = &c;
    frontEnd = &f;
    preview = &p;
    return createSucceeds;
}

TestProgram::TestProgram(ProgramComponents* real) {
    ProgramEnvironment environment;
    environment.settingsFile = folder / "config" / "settings.json";
    environment.components = real != nullptr ? real : &components;
    environment.shutdown = &shutdown;
    environment.openAddress = [this](const QString& address) {
        opened.push_back(address);
        return true;
    };
    environment.helpIndex = folder / "help" / "index.html";
    frame = std::make_unique<MainFrame>(std::move(environment));
}

TestProgram::~TestProgram() { frame.reset(); }

void TestProgram::Start() {
    frame->show();
    frame->Start();
    QApplication::processEvents();
}

void AnswerNextModal(std::function<void(QWidget*)> answer) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    auto pending = std::make_shared<std::function<void(QWidget*)>>(std::move(answer));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pending] {
        QWidget* widget = QApplication::activePopupWidget();
        if (widget == nullptr) widget = QApplication::activeModalWidget();
        if (widget == nullptr) return;
        timer->stop();
        timer->deleteLater();
        (*pending)(widget);
    });
    timer->start();
}

void WithModalAnswer(const std::function<void()>& work, std::function<void(QWidget*)> answer) {
    AnswerNextModal(std::move(answer));
    work();
}

QString ScreenshotPath(const QString& name) {
    QDir().mkpath(VANTORM_SCREENSHOT_DIR);
    return QString(VANTORM_SCREENSHOT_DIR) + "/" + name + ".png";
}

}  // namespace vantorm::test

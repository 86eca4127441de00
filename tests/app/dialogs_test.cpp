#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <QFile>
#include <QRegularExpression>

#include "app/about_dialog.h"
#include "app/help_location.h"
#include "app/link_label.h"
#include "app/preview_pane.h"
#include "tests/app/gui_test_support.h"

namespace vantorm::test {

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void AboutLinksTurnBlueWithAHandAndOpenTheirAddress() {
        TestProgram program;
        program.Start();
        QWidget* about = nullptr;
        QString webColor;
        QString mailAddress;
        WithModalAnswer([&] { program.frame->RunCommand(CommandId::About); },
                        [&](QWidget* widget) {
                            auto* dialog = qobject_cast<AboutDialog*>(widget);
                            QVERIFY(dialog != nullptr);
                            about = dialog;
                            QCOMPARE(dialog->windowTitle(), QString("About Vantorm"));
                            LinkLabel* web = dialog->WebLink();
                            const QColor normal = web->palette().color(QPalette::WindowText);
                            QVERIFY(normal != QColor(Qt::blue));
                            QEnterEvent enter(QPointF(2, 2), web->mapToGlobal(QPointF(2, 2)), web->mapToGlobal(QPointF(2, 2)));
                            QApplication::sendEvent(web, &enter);
                            QCOMPARE(web->palette().color(QPalette::WindowText), QColor(Qt::blue));
                            QCOMPARE(web->cursor().shape(), Qt::PointingHandCursor);
                            QTest::mouseClick(web, Qt::LeftButton);
                            QEvent leave(QEvent::Leave);
                            QApplication::sendEvent(web, &leave);
                            QCOMPARE(web->palette().color(QPalette::WindowText), normal);
                            QVERIFY(web->cursor().shape() != Qt::PointingHandCursor);
                            // A click while not hovered opens nothing.
                            QTest::mouseClick(web, Qt::LeftButton);
                            LinkLabel* mail = dialog->MailLink();
                            QApplication::sendEvent(mail, &enter);
                            QTest::mouseClick(mail, Qt::LeftButton);
                            mailAddress = mail->Address();
                            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                        });
        QVERIFY(about != nullptr);
        QCOMPARE(program.opened.size(), std::size_t{2});
        QCOMPARE(program.opened[0], QString("https://vantorm.org/"));
        QCOMPARE(program.opened[1], QString("mailto:support@vantorm.org"));
        QCOMPARE(mailAddress, program.opened[1]);
    }

    void HelpPagesLieBesideTheProgramAndTheirLinksResolve() {
        const std::filesystem::path index = FindHelpIndex(std::filesystem::path(VANTORM_BINARY_DIR) / "bin");
        QVERIFY(!index.empty());
        TempDir elsewhere;
        QVERIFY(FindHelpIndex(elsewhere / "bin").empty());
        const std::filesystem::path folder = index.parent_path();
        int pages = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() != ".html") continue;
            ++pages;
            QFile file(QString::fromStdString(entry.path().string()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            QRegularExpression link("(?:href|src)=\"([^\"#:]+)\"");
            for (auto match = link.globalMatch(text); match.hasNext();) {
                const std::string target = match.next().captured(1).toStdString();
                QVERIFY2(std::filesystem::exists(folder / target), (entry.path().filename().string() + " -> " + target).c_str());
            }
        }
        QVERIFY(pages >= 5);
    }

    void PreviewPaneDrawsTheHandedPictureScaledToFit() {
        PreviewPane pane;
        pane.resize(200, 100);
        // A 4 x 2 picture (B, G, R, unused), rows 20 bytes apart: top row red, bottom row blue.
        std::vector<std::uint8_t> pixels(40, 0);
        for (int x = 0; x < 4; ++x) {
            pixels[static_cast<std::size_t>(x) * 4 + 2] = 255;   // top row: red
            pixels[20 + static_cast<std::size_t>(x) * 4] = 255;  // bottom row: blue
        }
        std::thread worker([&] { pane.ShowPicture(pixels.data(), 4, 2, 20); });
        worker.join();
        QCoreApplication::processEvents();
        QCOMPARE(pane.Picture().pixelColor(0, 0), QColor(255, 0, 0));
        QCOMPARE(pane.Picture().pixelColor(0, 1), QColor(0, 0, 255));
        const QImage drawn = pane.grab().toImage();
        // 4:2 fills the 200 x 100 pane exactly: red above, blue below.
        QCOMPARE(drawn.pixelColor(100, 20), QColor(255, 0, 0));
        QCOMPARE(drawn.pixelColor(100, 80), QColor(0, 0, 255));
        // A taller pane keeps the picture's shape, with black above and below.
        pane.resize(200, 300);
        const QImage tall = pane.grab().toImage();
        QCOMPARE(tall.pixelColor(100, 10), QColor(Qt::black));
        QCOMPARE(tall.pixelColor(100, 120), QColor(255, 0, 0));
        QCOMPARE(tall.pixelColor(100, 180), QColor(0, 0, 255));
        // Bad pictures are ignored; clearing leaves black.
        pane.ShowPicture(pixels.data(), 4, 2, 8);
        pane.ShowPicture(nullptr, 4, 2, 20);
        QCOMPARE(pane.PicturesShown(), 1);
        pane.ClearPicture();
        QCOMPARE(pane.grab().toImage().pixelColor(100, 120), QColor(Qt::black));
    }
};

}  // namespace vantorm::test

using vantorm::test::DialogsTest;
VANTORM_GUI_TEST(DialogsTest)
#include "dialogs_test.moc"

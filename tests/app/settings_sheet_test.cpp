#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "app/audio_page.h"
#include "app/compressor_config_dialog.h"
#include "app/convert_panel.h"
#include "app/general_page.h"
#include "app/settings_sheet.h"
#include "app/settings_text.h"
#include "avi/compressor_state.h"
#include <QTableWidget>
#include "app/video_page.h"
#include "convert/settings_persistence.h"
#include "tests/app/gui_test_support.h"

namespace vantorm::test {

namespace {

constexpr std::uint32_t kXvid = MakeFourcc('X', 'V', 'I', 'D');
constexpr std::uint32_t kMjpg = MakeFourcc('M', 'J', 'P', 'G');

struct Sheet {
    explicit Sheet(OutputType type, ConvertSettings settings = {}, bool general = true, bool typeEditable = true)
        : sheet(Setup(general, typeEditable), SheetValues{type, settings, {}, {}}) {}
    SheetSetup Setup(bool general, bool typeEditable) {
        SheetSetup setup;
        setup.title = "Settings";
        setup.withGeneralPage = general;
        setup.typeEditable = typeEditable;
        setup.codecs = &codecs;
        setup.configureCompressor = [](std::uint32_t fourcc, std::vector<std::uint8_t>& blob, QWidget* parent) {
            QtCompressorDialog dialog(parent);
            return ConfigureInstalledCompressor(fourcc, blob, dialog);
        };
        return setup;
    }
    void Show(QWidget* page) { sheet.Tabs()->setCurrentWidget(page); }
    std::vector<CodecEntry> codecs{{"Motion JPEG", kMjpg}, {"XviD MPEG-4", kXvid}, {"H.264", MakeFourcc('H', '2', '6', '4')}};
    SettingsSheet sheet;
};

QStringList Entries(const QComboBox* box) {
    QStringList entries;
    for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
    return entries;
}

}  // namespace

class SettingsSheetTest : public QObject {
    Q_OBJECT

private slots:
    void ReadingTypedNumbers_data() {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("wantWidth");
        QTest::addColumn<int>("wantHeight");
        QTest::addColumn<int>("wantRate");
        QTest::addColumn<int>("wantScale");
        QTest::newRow("29.97") << "Auto" << "Auto" << "29.97" << 0 << 0 << 29970 << 1000;
        QTest::newRow("23.976") << "Auto" << "Auto" << "23.976" << 0 << 0 << 23976 << 1000;
        QTest::newRow("list entry") << "Auto" << "Auto" << "25.000" << 0 << 0 << 25000 << 1000;
        QTest::newRow("point without digits") << "Auto" << "Auto" << "25." << 0 << 0 << 25000 << 1000;
        QTest::newRow("auto rate") << "Auto" << "Auto" << "Auto" << 0 << 0 << 0 << 0;
        QTest::newRow("only width") << "100" << "Auto" << "Auto" << 0 << 0 << 0 << 0;
        QTest::newRow("raised to 16") << "100" << "100" << "Auto" << 112 << 112 << 0 << 0;
        QTest::newRow("exact multiple") << "352" << "288px" << "30" << 352 << 288 << 30000 << 1000;
        QTest::newRow("negative") << "-64" << "64" << "-25" << 0 << 0 << 0 << 0;
        QTest::newRow("huge") << "99999999999" << "16" << "99999999999" << 2147483632 << 16 << 2147483647 << 1000;
    }
    void ReadingTypedNumbers() {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, rate);
        QFETCH(int, wantWidth);
        QFETCH(int, wantHeight);
        QFETCH(int, wantRate);
        QFETCH(int, wantScale);
        Sheet s(OutputType::MPEG1);
        VideoPage* video = s.sheet.Video();
        video->Width()->setEditText(width);
        video->Height()->setEditText(height);
        video->Rate()->setEditText(rate);
        s.sheet.accept();
        QCOMPARE(s.sheet.result(), int(QDialog::Accepted));
        const ConvertSettings& got = s.sheet.Values().settings;
        QCOMPARE(got.width, wantWidth);
        QCOMPARE(got.height, wantHeight);
        QCOMPARE(got.rate, wantRate);
        QCOMPARE(got.scale, wantScale);
    }

    void ShowingStoredValues() {
        QCOMPARE(QString::fromStdString(FrameRateText(29970, 1000)), QString("29.970"));
        QCOMPARE(QString::fromStdString(FrameRateText(30000, 1001)), QString("29.970"));
        QCOMPARE(QString::fromStdString(FrameRateText(24000, 1001)), QString("23.976"));
        QCOMPARE(QString::fromStdString(FrameRateText(0, 1000)), QString("Auto"));
        ConvertSettings settings;
        settings.width = 720;
        settings.rate = 30000;
        settings.scale = 1001;
        settings.fileSize = 700;
        Sheet s(OutputType::DVD, settings);
        VideoPage* video = s.sheet.Video();
        QCOMPARE(s.sheet.Tabs()->currentWidget(), static_cast<QWidget*>(video));
        QCOMPARE(video->Width()->currentText(), QString("720"));
        QCOMPARE(video->Height()->currentText(), QString("Auto"));
        QCOMPARE(video->Rate()->currentIndex(), 2);  // "29.970" is a list entry
        QCOMPARE(video->FileSize()->currentText(), QString("700"));
        QCOMPARE(video->Bitrate()->currentText(), QString("Auto"));
    }

    void TheTypeChoosesTheControlSet() {
        Sheet s(OutputType::SVCD);
        VideoPage* video = s.sheet.Video();
        s.sheet.show();
        QCOMPARE(video->Type()->currentText(), QString("SVCD"));
        QVERIFY(video->OutputGroup()->isVisible());
        QVERIFY(!video->CodecGroup()->isVisible());
        video->Type()->setCurrentIndex(0);
        QVERIFY(video->CodecGroup()->isVisible());
        QVERIFY(!video->OutputGroup()->isVisible());
    }

    void AudioPageFollowsTheVideoPagesType() {
        Sheet s(OutputType::SVCD);
        AudioPage* audio = s.sheet.Audio();
        s.Show(audio);
        QCOMPARE(audio->SampleRate()->currentText(), QString("44100"));
        QVERIFY(!audio->SampleRate()->isEnabled());
        QCOMPARE(Entries(audio->Format()), (QStringList{"Mp3", "Wave", "Mp2"}));
        QCOMPARE(audio->Format()->currentText(), QString("Mp2"));
        QVERIFY(!audio->Format()->isEnabled());
        QVERIFY(audio->Stereo()->isChecked());
        QVERIFY(!audio->Mono()->isEnabled());
        // Switching to AVI and back several times: the lists are rebuilt, not piled up.
        for (int round = 0; round < 3; ++round) {
            s.Show(s.sheet.Video());
            s.sheet.Video()->Type()->setCurrentIndex(round % 2 == 0 ? 0 : 3);
            s.Show(audio);
        }
        QCOMPARE(Entries(audio->SampleRate()), (QStringList{"Auto", "8000", "11025", "12000", "16000", "22050", "24000",
                                                            "32000", "44100", "48000"}));
        QCOMPARE(Entries(audio->Format()), (QStringList{"Mp3", "Wave"}));
        QVERIFY(audio->Format()->isEnabled());
    }

    void FixedAudioValuesOfVcdAndDvd_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("rateFixed");
        QTest::addColumn<QString>("bitrate");
        QTest::addColumn<bool>("bitrateFixed");
        QTest::newRow("VCD") << 2 << "44100" << true << "224" << true;
        QTest::newRow("DVD") << 4 << "48000" << true << "Auto" << false;
        QTest::newRow("MPEG2") << 3 << "32000" << false << "Auto" << false;
    }
    void FixedAudioValuesOfVcdAndDvd() {
        QFETCH(int, type);
        QFETCH(QString, rate);
        QFETCH(bool, rateFixed);
        QFETCH(QString, bitrate);
        QFETCH(bool, bitrateFixed);
        ConvertSettings settings;
        settings.audioSampleRate = 32000;
        Sheet s(static_cast<OutputType>(type), settings);
        AudioPage* audio = s.sheet.Audio();
        s.Show(audio);
        QCOMPARE(audio->SampleRate()->currentText(), rate);
        QCOMPARE(audio->SampleRate()->isEnabled(), !rateFixed);
        QCOMPARE(audio->Bitrate()->currentText(), bitrate);
        QCOMPARE(audio->Bitrate()->isEnabled(), !bitrateFixed);
    }

    void AviAudioFormatRules() {
        ConvertSettings settings;
        settings.audioType = AudioType::Wave;
        settings.audioMode = 1;
        settings.audioKbps = 192;
        settings.audioSampleRate = 22050;
        Sheet s(OutputType::AVI, settings);
        AudioPage* audio = s.sheet.Audio();
        s.Show(audio);
        QCOMPARE(audio->Format()->currentText(), QString("Wave"));
        QVERIFY(audio->Mono()->isChecked());
        QVERIFY(audio->Mono()->isEnabled());
        QCOMPARE(audio->Bitrate()->currentText(), QString("Auto"));
        QVERIFY(!audio->Bitrate()->isEnabled());
        audio->Format()->setCurrentIndex(0);  // Mp3
        QVERIFY(audio->Stereo()->isChecked());
        QVERIFY(!audio->Stereo()->isEnabled());
        QVERIFY(audio->Bitrate()->isEnabled());
        audio->Bitrate()->setCurrentText("160");
        s.sheet.accept();
        const ConvertSettings& got = s.sheet.Values().settings;
        QCOMPARE(got.audioType, AudioType::Mp3);
        QCOMPARE(got.audioKbps, std::uint16_t{160});
        QCOMPARE(got.audioSampleRate, 22050u);
        QCOMPARE(got.audioMode, std::uint16_t{0});
    }

    void OutputFolderMustExist() {
        TempDir folder;
        Sheet s(OutputType::AVI);
        s.Show(s.sheet.General());
        GeneralPage* general = s.sheet.General();
        general->Folder()->setText(QString::fromStdString((folder / "missing").string()));
        QString error;
        WithModalAnswer([&] { s.Show(s.sheet.Video()); },
                        [&](QWidget* widget) {
                            if (auto* box = qobject_cast<QMessageBox*>(widget)) error = box->windowTitle() + ": " + box->text();
                            widget->close();
                        });
        QCOMPARE(error, QString("Error: Output Folder is not exist,\nPlease choose another folder"));
        QCOMPARE(s.sheet.Tabs()->currentWidget(), static_cast<QWidget*>(general));
        QCOMPARE(general->Folder()->selectedText(), general->Folder()->text());
        // An existing folder gets its separator; an empty one means next to each input.
        general->Folder()->setText(QString::fromStdString(folder.Path().string()));
        s.sheet.accept();
        QCOMPARE(s.sheet.Values().general.outputFolder.string(), folder.Path().string() + "/");
        Sheet empty(OutputType::AVI);
        empty.Show(empty.sheet.General());
        empty.sheet.accept();
        QCOMPARE(empty.sheet.result(), int(QDialog::Accepted));
        QVERIFY(empty.sheet.Values().general.outputFolder.empty());
    }

    void AutomaticCodecShowsXvidAndAcceptingMakesItExplicit() {
        Sheet s(OutputType::AVI);
        VideoPage* video = s.sheet.Video();
        QCOMPARE(video->Codec()->currentText(), QString("XviD MPEG-4"));
        QVERIFY(video->Config()->isEnabled());
        s.sheet.accept();
        QCOMPARE(s.sheet.Values().settings.codecFourcc, kXvid);
        // A stored code matches whatever its case.
        ConvertSettings lower;
        lower.codecFourcc = MakeFourcc('m', 'j', 'p', 'g');
        Sheet t(OutputType::AVI, lower);
        QCOMPARE(t.sheet.Video()->Codec()->currentText(), QString("Motion JPEG"));
    }

    void NoCompressorMeansNoSelectionAndNoConfig() {
        std::vector<CodecEntry> codecs{{"Motion JPEG", kMjpg}};
        SheetSetup setup;
        setup.codecs = &codecs;
        SettingsSheet sheet(setup, SheetValues{OutputType::AVI, {}, {}, {}});
        QCOMPARE(sheet.Video()->Codec()->currentIndex(), -1);
        QVERIFY(!sheet.Video()->Config()->isEnabled());
        sheet.accept();
        QCOMPARE(sheet.Values().settings.codecFourcc, 0u);
    }

    void ConfigDialogMakesTheBlobAndCancelKeepsIt() {
        Sheet s(OutputType::AVI);
        VideoPage* video = s.sheet.Video();
        auto configure = [&](bool accept, int kbps, const QString& extraOption = {}) {
            WithModalAnswer([&] { video->Config()->click(); },
                            [&](QWidget* widget) {
                                auto* dialog = qobject_cast<CompressorConfigDialog*>(widget);
                                QVERIFY(dialog != nullptr);
                                dialog->ByBitrate()->setChecked(true);
                                dialog->Bitrate()->setValue(kbps);
                                if (!extraOption.isEmpty()) {
                                    dialog->Available()->setCurrentText(extraOption.section('=', 0, 0));
                                    dialog->AddChosenOption();
                                    QTableWidget* table = dialog->Others();
                                    table->item(table->currentRow(), 1)->setText(extraOption.section('=', 1));
                                }
                                if (accept)
                                    dialog->accept();
                                else
                                    dialog->reject();
                            });
        };
        auto bitrate = [](const std::vector<std::uint8_t>& blob) {
            const auto state = DecodeCompressorState(blob.data(), blob.size());
            if (!state) return std::string("no blob");
            for (const CompressorOption& option : state->options)
                if (option.name == "b") return option.value;
            return std::string("no bit rate");
        };
        configure(false, 900);  // cancelled without a blob: the compressor's defaults
        QCOMPARE(bitrate(video->Blob()), std::string("1800000"));
        configure(true, 900);
        QCOMPARE(bitrate(video->Blob()), std::string("900000"));
        configure(false, 2000);  // cancelled with a blob: kept
        QCOMPARE(bitrate(video->Blob()), std::string("900000"));
        // Options the encoder refuses: a warning, and the blob stays.
        QString warning;
        AnswerNextModal([&](QWidget* widget) {
            AnswerNextModal([&](QWidget* box) {
                if (auto* message = qobject_cast<QMessageBox*>(box)) warning = message->text();
                box->close();
            });
            auto* dialog = qobject_cast<CompressorConfigDialog*>(widget);
            dialog->Available()->setCurrentText("bf");
            dialog->AddChosenOption();
            dialog->Others()->item(dialog->Others()->currentRow(), 1)->setText("many");
            dialog->accept();
        });
        video->Config()->click();
        QCOMPARE(warning, QString("The compressor cannot be configured with these settings."));
        QCOMPARE(bitrate(video->Blob()), std::string("900000"));
        video->Codec()->setCurrentIndex(0);  // another compressor discards it
        QVERIFY(video->Blob().empty());
        video->Codec()->setCurrentIndex(1);
        configure(true, 700, "bf=0");
        s.sheet.accept();
        QCOMPARE(s.sheet.Values().codecBlob, video->Blob());
        const auto state = DecodeCompressorState(video->Blob().data(), video->Blob().size());
        QVERIFY(state.has_value());
        QCOMPARE(state->fourcc, kXvid);
        // A blob made for another compressor is not applied: cancelling gives this one's defaults.
        std::vector<std::uint8_t> blob = video->Blob();
        struct Cancel : CompressorDialog {
            bool Edit(const CodecInfo&, const std::vector<OptionDescription>&, OptionSet&) override { return false; }
        } cancel;
        QVERIFY(ConfigureInstalledCompressor(kMjpg, blob, cancel));
        QCOMPARE(DecodeCompressorState(blob.data(), blob.size())->fourcc, kMjpg);
    }

    void SettingsCommandSavesAndConvertSettingsChangesOneEntry() {
        TestProgram program;
        program.components.codecs = {{"XviD MPEG-4", kXvid}};
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.Tabs()->setCurrentIndex(static_cast<int>(OutputType::VCD));
        panel.AddFilesToCurrentList({"/v/a.avi", "/v/b.avi"});
        WithModalAnswer([&] { program.frame->RunCommand(CommandId::Settings); },
                        [&](QWidget* widget) {
                            auto* sheet = qobject_cast<SettingsSheet*>(widget);
                            QVERIFY(sheet != nullptr);
                            QCOMPARE(sheet->Tabs()->currentWidget(), static_cast<QWidget*>(sheet->Video()));
                            QCOMPARE(sheet->Video()->Type()->currentText(), QString("VCD"));
                            QVERIFY(sheet->Video()->Type()->isEnabled());
                            sheet->Video()->Bitrate()->setEditText("1100");
                            sheet->Tabs()->setCurrentWidget(sheet->General());
                            sheet->General()->FailurePolicyList()->setCurrentIndex(2);
                            sheet->General()->ShutdownAfterDone()->setChecked(true);
                            sheet->accept();
                        });
        ConvertContext& context = panel.Context();
        QCOMPARE(context.defaults.settings.videoKbps, 1100);
        QCOMPARE(context.general.failurePolicy, FailurePolicy::StopRemaining);
        ConvertItem stored;
        GeneralSettings general;
        LoadSettings(SettingsStore(program.folder / "config" / "settings.json"), stored, general);
        QCOMPARE(stored.settings.videoKbps, 1100);
        QCOMPARE(general.shutdownAfterDone, 1u);
        // Entries made before keep their settings; Convert Settings edits one of them only.
        ConvertListView* view = panel.View(OutputType::VCD);
        QCOMPARE(view->Model().Item(0)->settings.videoKbps, 0);
        view->selectionModel()->setCurrentIndex(view->Model().index(1, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        WithModalAnswer([&] { program.frame->RunCommand(CommandId::ConvertSettings); },
                        [&](QWidget* widget) {
                            auto* sheet = qobject_cast<SettingsSheet*>(widget);
                            QVERIFY(sheet != nullptr);
                            QCOMPARE(sheet->windowTitle(), QString("Settings for b.avi"));
                            QCOMPARE(sheet->General(), nullptr);
                            QVERIFY(!sheet->Video()->Type()->isEnabled());
                            QCOMPARE(sheet->Video()->Type()->currentText(), QString("VCD"));
                            sheet->Video()->Width()->setEditText("352");
                            sheet->Video()->Height()->setEditText("288");
                            sheet->accept();
                        });
        QCOMPARE(view->Model().Item(1)->settings.width, 352);
        QCOMPARE(view->Model().Item(0)->settings.width, 0);
        QCOMPARE(context.defaults.settings.width, 0);
        // Settings on the preview tab opens on the General page with the AVI type.
        panel.Tabs()->setCurrentIndex(kPreviewTabIndex);
        WithModalAnswer([&] { program.frame->RunCommand(CommandId::Settings); },
                        [&](QWidget* widget) {
                            auto* sheet = qobject_cast<SettingsSheet*>(widget);
                            QVERIFY(sheet != nullptr);
                            QCOMPARE(sheet->Tabs()->currentWidget(), static_cast<QWidget*>(sheet->General()));
                            QCOMPARE(sheet->General()->FailurePolicyList()->currentIndex(), 2);
                            sheet->reject();
                        });
        QCOMPARE(context.defaults.outputType, OutputType::AVI);
        QCOMPARE(context.general.failurePolicy, FailurePolicy::StopRemaining);
    }
};

}  // namespace vantorm::test

using vantorm::test::SettingsSheetTest;
VANTORM_GUI_TEST(SettingsSheetTest)
#include "settings_sheet_test.moc"

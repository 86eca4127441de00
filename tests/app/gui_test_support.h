#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/main_frame.h"
#include "app/program_components.h"
#include "tests/support/test_support.h"

namespace vantorm::test {

// Registers a Qt Test class under its name; the test program runs one class per CTest test.
bool RegisterGuiTest(const char* name, std::function<std::unique_ptr<QObject>()> make);
#define VANTORM_GUI_TEST(Class)                                                                        \
    static const bool registered##Class [[maybe_unused]] =                                             \
        ::vantorm::test::RegisterGuiTest(#Class, [] { return std::unique_ptr<QObject>(new Class); });

// Components for tests: entries are converted by `convert` (they fail when it is unset); the
// compressors listed are `codecs`, configured as the installed ones are.
class TestComponents : public ProgramComponents {
public:
    bool Create(ConvertContext& context, ConvertFrontEnd& frontEnd, PreviewTarget& preview) override;
    EntryConverter* Converter() override { return preview != nullptr ? &converter_ : nullptr; }
    std::vector<CodecEntry> EnumerateCodecs() override { return codecs; }
    bool ConfigureCompressor(std::uint32_t fourcc, std::vector<std::uint8_t>& blob, CompressorDialog& dialog) override {
        return ConfigureInstalledCompressor(fourcc, blob, dialog);
    }

    bool createSucceeds = true;
    std::vector<CodecEntry> codecs;
    std::function<bool(ConvertItem&)> convert;
    ConvertContext* context = nullptr;
    ConvertFrontEnd* frontEnd = nullptr;
    PreviewTarget* preview = nullptr;

private:
    class RuleConverter : public EntryConverter {
    public:
        explicit RuleConverter(TestComponents& owner) : owner_(owner) {}
        bool ConvertEntry(ConvertItem& item) override { return owner_.convert ? owner_.convert(item) : false; }

    private:
        TestComponents& owner_;
    };
    RuleConverter converter_{*this};
};

class CountingShutdown : public SystemShutdown {
public:
    bool PowerOff() override {
        ++calls;
        return false;
    }
    int calls = 0;
};

// A main window over test components, with its settings store in a temporary folder and every
// address it opens recorded instead of opened.
struct TestProgram {
    // Over `real` when given (the program's own components), else over `components`.
    explicit TestProgram(ProgramComponents* real = nullptr);
    ~TestProgram();
    // Starts the conversion state and shows the window.
    void Start();

    TempDir folder;
    TestComponents components;
    CountingShutdown shutdown;
    std::vector<QString> opened;
    std::unique_ptr<MainFrame> frame;
};

// Runs `answer` on the next modal dialog (or popup) that opens, from the event loop, once.
void AnswerNextModal(std::function<void(QWidget*)> answer);
// Runs `work`, answering the modal dialog it opens.
void WithModalAnswer(const std::function<void()>& work, std::function<void(QWidget*)> answer);

// Skips a Qt test, saying why, when a referee program is not installed.
#define VANTORM_QSKIP_WITHOUT(name) \
    do {                              \
        if (!::vantorm::test::HaveProgram(name)) QSKIP(name " is not installed"); \
    } while (0)

// Where the screenshots of the windows go.
QString ScreenshotPath(const QString& name);

}  // namespace vantorm::test

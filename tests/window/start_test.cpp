// What a newcomer meets first: the program's answers to --help and --version
// (without a display), and the notes panel, whose two wrapped notes show both
// their lines whole inside the label's box, clear of the text below.
#include "ProgramBlock.h"
#include "WindowFixture.h"

#include <QProcess>
#include <QRegularExpression>

#include <optional>

namespace bqw::window::test {
namespace {

// The first and last rows that hold any pixel other than the background, the
// colour of the image's top-left pixel (where no caption has text).
struct InkRows {
    int top;
    int bottom;
};

std::optional<InkRows> Ink(const QImage& image)
{
    const QRgb background = image.pixel(0, 0);
    std::optional<InkRows> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                if (!rows)
                    rows = InkRows{y, y};
                rows->bottom = y;
                break;
            }
    return rows;
}

QImage Grab(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The label drawn on a box taller than its own, so that nothing of its text is
// cut: where the text's pixels would go. The label is put back as it was.
QImage GrabUncut(TLabel& label)
{
    const QSize size = label.size();
    label.resize(size.width(), size.height() + 3 * QFontMetrics(label.font()).height());
    const QImage image = Grab(label);
    label.resize(size);
    return image;
}

enum class Answer { Window, Help, Version };

Answer AnswerTo(const QStringList& arguments)
{
    const std::optional<QString> text = CommandLineAnswer(QStringList{QStringLiteral("brightquillwerk")} + arguments);
    if (!text)
        return Answer::Window;
    // The usage line names the program as it was started: here, the test program.
    if (text->startsWith(QStringLiteral("Usage: ")))
        return text->contains(QStringLiteral("--version")) ? Answer::Help : Answer::Window;
    const QRegularExpression versionLine(QStringLiteral("^brightquillwerk [0-9]+\\.[0-9]+\\.[0-9]+\n$"));
    return versionLine.match(*text).hasMatch() ? Answer::Version : Answer::Window;
}

TEST(CommandLine, HelpAndVersionAreAnsweredAndEveryOtherArgumentLeftToTheWindow)
{
    struct Case {
        QStringList arguments;
        Answer answer;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{"--help"}, Answer::Help},
             {{"-h"}, Answer::Help},
             {{"--version"}, Answer::Version},
             {{"-v"}, Answer::Version},
             {{}, Answer::Window},
             {{"picture.jpg"}, Answer::Window},
             // Unknown options are passed over, as before, and do not hide a request.
             {{"--frobnicate"}, Answer::Window},
             {{"--frobnicate", "--help"}, Answer::Help},
             // Qt's own options are words behind one dash, with letters h and v in them.
             {{"-platformtheme", "gtk3"}, Answer::Window},
             {{"-reverse"}, Answer::Window},
             {{"-style", "fusion", "-session", "x"}, Answer::Window},
             // After "--" nothing is an option.
             {{"--", "--help"}, Answer::Window},
         }) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(AnswerTo(c.arguments), c.answer);
    }
}

// The program itself, with no display to connect to: it answers on standard
// output and ends at once, with nothing on standard error.
TEST(CommandLine, TheProgramAnswersWithoutADisplay)
{
    struct Case {
        const char* argument;
        const char* pattern;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"--help", "^Usage: \\S*brightquillwerk \\[options\\]\n(.|\n)*--version"},
             {"--version", "^brightquillwerk [0-9]+\\.[0-9]+\\.[0-9]+\n$"},
         }) {
        SCOPED_TRACE(c.argument);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(BQW_APP_PATH), {QString::fromLatin1(c.argument)});
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.pattern)).match(out).hasMatch()) << out.toStdString();
        EXPECT_EQ(program.readAllStandardError().toStdString(), "");
    }
}

TEST_F(WindowTest, BothLinesOfEachWrappedNoteShowWholeAboveWhatFollows)
{
    struct Case {
        const char* name;
        TLabel& note;
        int firstRowBelow; // in the form: the first row of what follows the note
    };
    const std::optional<InkRows> tagLine = Ink(Grab(form->Label9));
    ASSERT_TRUE(tagLine);
    for (const Case& c : std::initializer_list<Case>{
             {"Label6", form->Label6, form->Label9.y() + tagLine->top},
             // The last note: the panel's lower frame.
             {"Label8", form->Label8, form->Bevel1.geometry().bottom() - 1},
         }) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.note.geometry().size(), ScaledRect(0, 0, 273, 25).size());
        const std::optional<InkRows> uncut = Ink(GrabUncut(c.note));
        ASSERT_TRUE(uncut);
        // The lowest row of text (the descenders of "tags." and "webpage.") lies
        // inside the label, so none of it is cut off.
        EXPECT_LT(uncut->bottom, c.note.height());
        EXPECT_EQ(Ink(Grab(c.note))->bottom, uncut->bottom);
        // And it stays clear of the text below.
        EXPECT_LT(c.note.y() + uncut->bottom, c.firstRowBelow);
        // Two lines: the text reaches well below the first line's descent.
        EXPECT_GT(uncut->bottom, QFontMetrics(c.note.font()).height());
    }
}

} // namespace
} // namespace bqw::window::test

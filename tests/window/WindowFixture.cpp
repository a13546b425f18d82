/*
 * Shows a TForm1 for each test and routes its askForFile and showException hooks into the fixture:
 * each file question is recorded in asked and answered from the answers queue, and each exception
 * is recorded in shown with its message and dynamic type. The other helpers grab the form as
 * pixels, scale layout values by the font's height, and produce reference icons through the core's
 * own icon request. The PrintTo overloads give gtest readable output for Qt values.
 */
#include "WindowFixture.h"

#include "Pictures.h"

#include "render/IconRequest.h"

#include <QCursor>
#include <QTest>

#include <cerrno>
#include <cmath>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << "{";
    for (const QString& text : list) {
        PrintTo(text, out);
        *out << " ";
    }
    *out << "}";
}

void PrintTo(const QColor& color, std::ostream* out)
{
    *out << color.name(QColor::HexArgb).toStdString();
}

void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << "x" << size.height();
}

void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

void PrintTo(const QPoint& point, std::ostream* out)
{
    *out << point.x() << "," << point.y();
}

namespace bqw::window::test {

void WindowTest::SetUp()
{
    // The virtual display starts with the pointer in its middle: keep it off the window.
    QCursor::setPos(0, 0);
    form = std::make_unique<TForm1>();
    // The dialog and its selection are recorded before any answer is taken, so a test can check
    // how a dialog was opened even when no answer was queued.
    form->hooks.askForFile = [this](TPictureDialog& dialog) -> std::optional<QString> {
        asked.push_back({&dialog, dialog.selectedFiles()});
        if (answers.empty())
            return std::nullopt;
        std::optional<QString> answer;
        // The swap moves the queued answer out and the pop then drops the emptied slot; a queued
        // nullopt comes back as nullopt, the same as an empty queue.
        answer.swap(answers.front());
        answers.pop_front();
        return answer;
    };
    form->hooks.showException = [this](const std::exception& e) { shown.push_back({e.what(), typeid(e)}); };
    form->show();
    // A fatal failure in SetUp skips the test body, so no test runs against a window that never
    // appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

void WindowTest::TearDown()
{
    form.reset();
}

QImage WindowTest::FormImage() const
{
    // RGB32 drops alpha, so pixels compare as the screen's colours.
    return form->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int WindowTest::Scaled(int value) const
{
    // Layout values are given for a 13-pixel font height: at a height of 26, 10 becomes 20; at 13
    // they stay as they are.
    return int(std::lround(value * QFontMetrics(form->font()).height() / 13.0));
}

QRect WindowTest::ScaledRect(int left, int top, int width, int height) const
{
    const int x = Scaled(left);
    const int y = Scaled(top);
    // Size comes from the scaled far edge less the scaled near edge, so rectangles that touch stay
    // touching: at a font height of 20, left 1 and width 1 give x 2 and width 1, where Scaled(1)
    // would give width 2 and overlap a neighbour starting at Scaled(2) = 3.
    return {x, y, Scaled(left + width) - x, Scaled(top + height) - y};
}

std::vector<std::string> WindowTest::Messages() const
{
    std::vector<std::string> messages;
    for (const Shown& s : shown)
        messages.push_back(s.message);
    return messages;
}

void WindowTest::ActivateWindow()
{
    form->activateWindow();
    // A failed ASSERT here ends only this helper, so the calling test goes on unless it checks for
    // a fatal failure.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

std::filesystem::path Corpus(const std::string& relative)
{
    return bqw::test::CorpusFile(relative);
}

QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

std::vector<std::uint8_t> CoreIconBytes(const std::filesystem::path& picture, int sizeIndex, int depthIndex)
{
    bqw::ScratchFolder scratch;
    const std::filesystem::path out = scratch.file("reference.ico");
    const auto report = bqw::RunIconRequest(picture, out, bqw::IconRequest::FromIndices(sizeIndex, depthIndex), scratch);
    // A failed request or a negative result gives no bytes rather than a failure.
    if (!report || report->result < 0)
        return {};
    return bqw::test::ReadBytes(out);
}

QImage CoreIconImage(const std::filesystem::path& picture, int sizeIndex, int depthIndex)
{
    const std::vector<std::uint8_t> bytes = CoreIconBytes(picture, sizeIndex, depthIndex);
    // ARGB32 keeps alpha, matching the format of PreviewImage.
    return ReadIconImage(bytes).convertToFormat(QImage::Format_ARGB32);
}

bqw::WriteCall FailingWrite(int errnum)
{
    return [errnum](int, const void*, std::size_t) -> ssize_t {
        // errno is set before -1 is returned, as a failed POSIX write reports its reason.
        errno = errnum;
        return -1;
    };
}

} // namespace bqw::window::test

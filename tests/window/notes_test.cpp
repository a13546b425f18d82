// The notes panel's two wrapped notes: both their lines show whole inside the
// label's box, and neither reaches the text below it.
#include "WindowFixture.h"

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

// The window on a desktop with a dark palette: the form keeps its classic light
// palette, so that every caption keeps the colour it was drawn against and the
// panel captions stay readable (WCAG contrast of at least 4.5 : 1).
#include "WindowFixture.h"

#include "FlatLook.h"

#include <QApplication>
#include <QTest>

#include <cmath>
#include <map>

namespace bqw::window::test {
namespace {

// WCAG 2 relative luminance and contrast ratio.
double Luminance(const QColor& color)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.red()) + 0.7152 * linear(color.green()) + 0.0722 * linear(color.blue());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A palette as a dark desktop theme gives it: near-white text on dark grey.
QPalette DarkPalette()
{
    QPalette dark(QColor(240, 240, 240), QColor(50, 50, 50), QColor(75, 75, 75), QColor(33, 33, 33),
                  QColor(38, 38, 38), QColor(240, 240, 240), QColor(255, 255, 255), QColor(36, 36, 36),
                  QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, QColor(240, 240, 240));
    return dark;
}

// The application palette for one test, put back afterwards.
class ApplicationPalette {
public:
    explicit ApplicationPalette(const QPalette& palette) : saved_(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~ApplicationPalette() { QApplication::setPalette(saved_); }

private:
    QPalette saved_;
};

struct Ink {
    QColor background; // the most common colour in the box
    QColor text;       // the colour that stands out most from it
};

Ink InkIn(const QImage& image, const QRect& box)
{
    std::map<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (const auto& [rgb, count] : counts)
        if (count > most) {
            most = count;
            background = rgb;
        }
    // The strokes' core: the pixel that stands out most from the background.
    QRgb text = background;
    for (const auto& entry : counts)
        if (Contrast(QColor(entry.first), QColor(background)) > Contrast(QColor(text), QColor(background)))
            text = entry.first;
    return {QColor(background), QColor(text)};
}

class DarkDesktopTest : public WindowTest {
protected:
    void SetUp() override
    {
        dark_ = std::make_unique<ApplicationPalette>(DarkPalette());
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        dark_.reset();
    }
    std::unique_ptr<ApplicationPalette> dark_;
};

TEST_F(DarkDesktopTest, EveryCaptionKeepsItsColourAndThePanelCaptionsStayReadable)
{
    const QColor blue(112, 178, 252), yellow(255, 255, 206), face(TXPMenu::ClassicPalette().color(QPalette::Window));
    struct Case {
        TLabel& label;
        QColor panel;
        QColor text;   // the colour its caption is drawn in
        bool readable; // reaches 4.5 : 1 (the red heading on yellow is 3.9 : 1 by design)
    };
    const std::vector<Case> cases{
        {form->Label7, blue, Qt::black, true},           {form->Label1, blue, Qt::black, true},
        {form->Label2, blue, Qt::black, true},           {form->Label3, yellow, QColor(255, 0, 0), false},
        {form->Label4, yellow, Qt::black, true},         {form->Label5, yellow, Qt::black, true},
        {form->Label6, yellow, Qt::black, true},         {form->Label8, yellow, Qt::black, true},
        {form->Label9, yellow, QColor(0, 0, 255), true}, {form->Label10, face, QColor(0, 0, 255), true},
    };
    form->Label10.setText(QStringLiteral("Visit the web site"));
    // Once as made under the dark palette, once after the desktop turned light
    // and dark again while the window was open.
    for (const bool switched : {false, true}) {
        SCOPED_TRACE(switched ? "switched while open" : "made under it");
        if (switched) {
            QApplication::setPalette(TXPMenu::ClassicPalette());
            QApplication::setPalette(DarkPalette());
            QApplication::processEvents();
        }
        const QImage image = FormImage();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label.text().toStdString());
            // The label's own box, less what the label above it covers (the
            // copy-tag label starts on the tag note's last line).
            QRect box = c.label.geometry();
            for (const Case& other : cases)
                if (&other.label != &c.label && other.label.geometry().intersects(box) &&
                    other.label.geometry().top() < box.top())
                    box.setTop(other.label.geometry().bottom() + 1);
            const Ink ink = InkIn(image, box);
            EXPECT_EQ(ink.background, c.panel);
            // Anti-aliased thin strokes may stop short of the colour itself.
            EXPECT_LE(std::abs(ink.text.red() - c.text.red()) + std::abs(ink.text.green() - c.text.green()) +
                          std::abs(ink.text.blue() - c.text.blue()),
                      60)
                << ink.text.name().toStdString();
            if (c.readable) {
                EXPECT_GE(Contrast(ink.text, ink.background), 4.5);
            }
        }
        // The rest of the form is in the classic palette too: the path box white
        // with black text, the buttons light grey.
        form->Edit1.setText(QStringLiteral("abc"));
        const Ink edit = InkIn(form->grab().toImage(), form->Edit1.geometry().adjusted(2, 2, -2, -2));
        EXPECT_EQ(edit.background, QColor(Qt::white));
        EXPECT_GE(Contrast(edit.text, edit.background), 7.0);
        form->Edit1.clear();
        EXPECT_EQ(Opaque(image.pixel(form->BitBtn2.geometry().center() + QPoint(0, 8))),
                  TXPMenu::ClassicPalette().color(QPalette::Button));
    }
}

} // namespace
} // namespace bqw::window::test

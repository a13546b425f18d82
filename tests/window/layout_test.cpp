// The window as the user first sees it: every control's place and size, the
// font and the scale, captions and their styles, the stacking of the controls,
// the tab order, and the window's own frame.
#include "WindowFixture.h"

#include <QFontInfo>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextLayout>

namespace bqw::window::test {
namespace {

// The layout, in pixels for a 13-pixel form font.
struct Control {
    // Used only in SCOPED_TRACE to name the failing control.
    const char* name;
    QWidget& widget;
    // These are design pixels at a 13-pixel form font; the test maps them through ScaledRect.
    QRect layout; // unscaled
};

// Each control is paired with its unscaled design rectangle. Shape1 is one pixel narrower than
// Bevel3, and Shape2 starts one pixel right of Bevel1. The stacking test keeps its own order, so
// the order of this list does not matter.
std::vector<Control> Layout(TForm1& f)
{
    return {
        {"Shape1", f.Shape1, {8, 40, 296, 137}},    {"Bevel3", f.Bevel3, {8, 40, 297, 137}},
        {"Image1", f.Image1, {24, 72, 89, 89}},     {"Label1", f.Label1, {136, 56, 89, 13}},
        {"Label2", f.Label2, {136, 112, 109, 13}},  {"Shape2", f.Shape2, {9, 216, 296, 137}},
        {"Bevel1", f.Bevel1, {8, 216, 297, 137}},   {"Label3", f.Label3, {16, 224, 38, 13}},
        {"Label4", f.Label4, {24, 240, 185, 13}},   {"Label5", f.Label5, {24, 256, 170, 13}},
        {"Label6", f.Label6, {24, 272, 273, 25}},   {"Label7", f.Label7, {16, 56, 50, 13}},
        {"Label9", f.Label9, {50, 296, 230, 13}},   {"Label10", f.Label10, {8, 360, 297, 13}},
        {"Label8", f.Label8, {24, 312, 273, 25}},   {"Edit1", f.Edit1, {8, 8, 185, 21}},
        {"BitBtn1", f.BitBtn1, {200, 6, 105, 27}},  {"ComboBox1", f.ComboBox1, {144, 72, 153, 21}},
        {"ComboBox2", f.ComboBox2, {144, 128, 153, 21}}, {"BitBtn2", f.BitBtn2, {8, 184, 297, 25}},
    };
}

// The lines the text takes when wrapped at width, as a word-wrapping label lays it out.
int LineCount(const QFont& font, const QString& text, int width)
{
    // Word wrap is set, and each line is given the label's width. Lines are created until the
    // layout has no text left, so the count is the number of lines the text breaks into at that
    // width.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

TEST_F(WindowTest, EveryControlSitsAtItsScaledPlace)
{
    for (const Control& c : Layout(*form)) {
        SCOPED_TRACE(c.name);
        // The expected geometry is the design rectangle scaled, and every listed control must also
        // be visible.
        EXPECT_EQ(c.widget.geometry(),
                  ScaledRect(c.layout.x(), c.layout.y(), c.layout.width(), c.layout.height()));
        EXPECT_TRUE(c.widget.isVisible());
    }
    // The whole form is the 313 by 377 design size, scaled the same way.
    EXPECT_EQ(form->size(), QSize(Scaled(313), Scaled(377)));
}

TEST_F(WindowTest, TheFormFontIsAnElevenPixelSansFontThatSetsTheScale)
{
    // QFontInfo reports the font actually resolved, so a substituted family fails here even though
    // the request names the expected one.
    const QFontInfo info(form->font());
    EXPECT_EQ(info.family(), "Liberation Sans Narrow");
    EXPECT_EQ(form->font().pixelSize(), 11);
    // Scale is the form font's line height over the 13-pixel design height. For example, a line
    // height of 13 gives 1.0, and 26 would give 2.0.
    EXPECT_DOUBLE_EQ(form->Scale(), QFontMetrics(form->font()).height() / 13.0);
}

// The captions must fit the boxes the layout gives them, at the form font.
TEST_F(WindowTest, EveryCaptionFitsItsBox)
{
    struct Case {
        const char* name;
        TLabel& label;
        int lines;
    };
    for (const Case& c : std::initializer_list<Case>{{"Label1", form->Label1, 1},
                                                     {"Label2", form->Label2, 1},
                                                     {"Label3", form->Label3, 1},
                                                     {"Label4", form->Label4, 1},
                                                     {"Label5", form->Label5, 1},
                                                     {"Label6", form->Label6, 2},
                                                     {"Label7", form->Label7, 1},
                                                     {"Label8", form->Label8, 2},
                                                     {"Label9", form->Label9, 1}}) {
        SCOPED_TRACE(c.name);
        const QFontMetrics metrics(c.label.font());
        // The wrapped notes Label6 and Label8 must take exactly two lines; every other caption
        // must take one.
        EXPECT_EQ(LineCount(c.label.font(), c.label.text(), c.label.width()), c.lines);
        // Word wrap cannot split a single word, so a one-line caption could still be wider than
        // its box. The advance check catches that case.
        if (c.lines == 1) {
            EXPECT_LE(metrics.horizontalAdvance(c.label.text()), c.label.width());
        }
    }
    for (TBitBtn* button : {&form->BitBtn1, &form->BitBtn2}) {
        SCOPED_TRACE(button->text().toStdString());
        // Button content is the glyph, a 4-pixel gap and the caption. Together they must fit
        // inside the button less a 4-pixel margin.
        const int pair = button->glyph().width() + 4 + QFontMetrics(button->font()).horizontalAdvance(button->text());
        EXPECT_LE(pair, button->width() - 4);
    }
    for (QComboBox* list : {&form->ComboBox1, &form->ComboBox2}) {
        QStyleOptionComboBox option;
        option.initFrom(list);
        // The style's edit-field rectangle is where the current item shows, without the arrow.
        // Each item plus 2 pixels must fit in it.
        const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
        for (int i = 0; i < list->count(); ++i) {
            SCOPED_TRACE(list->itemText(i).toStdString());
            EXPECT_LE(QFontMetrics(list->font()).horizontalAdvance(list->itemText(i)) + 2, field.width());
        }
    }
}

TEST_F(WindowTest, ControlsStartWithTheirCaptionsAndStyles)
{
    struct Case {
        const char* name;
        TLabel& label;
        QString text;
        bool bold;
        bool underline;
        QColor color;
    };
    // Unstyled labels are expected to use the palette's ordinary window-text colour.
    const QColor plain = form->palette().color(QPalette::WindowText);
    // The tag comes from the kLinkTag UTF-16 constant, which is the same text that display_test
    // expects on the clipboard.
    const QString tag = QString::fromUtf16(kLinkTag);
    for (const Case& c : std::initializer_list<Case>{
             {"Label1", form->Label1, "Size of icon file", true, false, plain},
             {"Label2", form->Label2, "Color depth of icon", true, false, plain},
             {"Label3", form->Label3, "Notes:", true, false, QColor(255, 0, 0)},
             {"Label4", form->Label4, "* Favicon must be named \"favicon.ico\"", false, false, plain},
             {"Label5", form->Label5, "* Use size 16 by 16 and 24 bit color.", false, false, plain},
             {"Label6", form->Label6, "* Insert the tag " + tag + " between the <head> and </head> tags.", false, false,
              plain},
             {"Label7", form->Label7, "Preview:", true, false, plain},
             {"Label9", form->Label9, "Click here to copy the above tag to the clipboard", false, true,
              QColor(0, 0, 255)},
             // The tests carry the shipped branding, whose link caption is "_".
             {"Label10", form->Label10, "_", true, true, QColor(0, 0, 255)},
             {"Label8", form->Label8, "* The favicon must be uploaded to the same folder that contains the webpage.",
              false, false, plain}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.label.text(), c.text);
        // Plain text keeps the angle brackets in Label6's tag and "<head>" visible instead of
        // treating them as markup.
        EXPECT_EQ(c.label.textFormat(), Qt::PlainText);
        EXPECT_EQ(c.label.font().bold(), c.bold);
        EXPECT_EQ(c.label.font().underline(), c.underline);
        EXPECT_EQ(c.label.font().pixelSize(), 11);
        EXPECT_EQ(c.label.palette().color(QPalette::WindowText), c.color);
    }
    // The tag's length is checked here as well as in the clipboard test, so both tests rely on the
    // same 45 characters.
    EXPECT_EQ(tag.size(), 45);
    EXPECT_TRUE(form->Label6.wordWrap());
    EXPECT_TRUE(form->Label8.wordWrap());
    EXPECT_EQ(form->Label9.cursor().shape(), Qt::PointingHandCursor);
    // Label10 is styled like a link but keeps the arrow cursor; only Label9 shows the pointing
    // hand.
    EXPECT_EQ(form->Label10.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(form->Label10.alignment() & Qt::AlignHCenter);

    EXPECT_EQ(form->BitBtn1.text(), "Open image");
    EXPECT_EQ(form->BitBtn1.glyph().size(), QSize(24, 24));
    EXPECT_EQ(form->BitBtn2.text(), "Save icon");
    EXPECT_EQ(form->BitBtn2.glyph().size(), QSize(16, 16));
    // The size list is not editable, so only its listed entries can be chosen.
    EXPECT_FALSE(form->ComboBox1.isEditable());
    EXPECT_TRUE(form->ComboBox1.font().bold());
    EXPECT_TRUE(form->ComboBox2.font().bold());
    EXPECT_FALSE(form->Edit1.font().bold());
}

TEST_F(WindowTest, StartsWithAnEmptyPathTheDefaultChoicesAndNoPreview)
{
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Brightquillwerk");
    EXPECT_EQ(form->windowTitle(), "Brightquillwerk");
    EXPECT_TRUE(form->Edit1.text().isEmpty());
    EXPECT_TRUE(form->Image1.picture().isNull());
    const QStringList sizes{"16 x 16 (fav icon)", "32 x 32 (program icon)"};
    const QStringList depths{"4 bit color", "8 bit color", "24 bit color (fav icon)", "32 bit color"};
    QStringList items;
    for (int i = 0; i < form->ComboBox1.count(); ++i)
        items << form->ComboBox1.itemText(i);
    EXPECT_EQ(items, sizes);
    items.clear();
    for (int i = 0; i < form->ComboBox2.count(); ++i)
        items << form->ComboBox2.itemText(i);
    EXPECT_EQ(items, depths);
    // Both lists start on their fav-icon entries; for the depth list that is the third item.
    EXPECT_EQ(form->ComboBox1.currentText(), "16 x 16 (fav icon)");
    EXPECT_EQ(form->ComboBox2.currentText(), "24 bit color (fav icon)");
}

TEST_F(WindowTest, GraphicControlsLieBeneathTheWindowedOnesInTheOrderMade)
{
    // Later in the list is higher in the stack.
    const std::vector<QWidget*> order{&form->Shape1, &form->Bevel3, &form->Image1,   &form->Label1,    &form->Label2,
                                      &form->Shape2, &form->Bevel1, &form->Label3,   &form->Label4,    &form->Label5,
                                      &form->Label6, &form->Label7, &form->Label9,   &form->Label10,   &form->Label8,
                                      &form->Edit1,  &form->BitBtn1, &form->ComboBox1, &form->ComboBox2, &form->BitBtn2};
    // In Qt a parent's children list follows stacking order, with later entries drawn on top. Only
    // the listed controls are kept, so other children do not affect the comparison.
    std::vector<QWidget*> stack;
    for (QObject* child : form->children())
        if (auto* widget = qobject_cast<QWidget*>(child);
            widget && std::find(order.begin(), order.end(), widget) != order.end())
            stack.push_back(widget);
    EXPECT_EQ(stack, order);
    // Where Label9 overlaps Label6, Label9 is drawn over it.
    EXPECT_EQ(form->childAt(form->Label9.geometry().topLeft() + QPoint(2, 0)), &form->Label9);
}

TEST_F(WindowTest, LabelsLetThePanelsShowThroughAndLabel10IsOpaque)
{
    const QImage image = FormImage();
    struct Case {
        const char* name;
        QWidget& label;
        QColor panel;
    };
    // These are the fill colours of the two panels, Shape1 and Shape2.
    const QColor blue(112, 178, 252);
    const QColor yellow(255, 255, 206);
    for (const Case& c : std::initializer_list<Case>{{"Label1", form->Label1, blue},
                                                     {"Label2", form->Label2, blue},
                                                     {"Label7", form->Label7, blue},
                                                     {"Label3", form->Label3, yellow},
                                                     {"Label4", form->Label4, yellow},
                                                     {"Label5", form->Label5, yellow},
                                                     {"Label6", form->Label6, yellow},
                                                     {"Label9", form->Label9, yellow},
                                                     {"Label8", form->Label8, yellow}}) {
        SCOPED_TRACE(c.name);
        // The right end of the first line holds no text.
        const QPoint at = c.label.geometry().topRight() + QPoint(-1, 1);
        EXPECT_EQ(QColor(image.pixel(at)), Opaque(c.panel));
    }
    const QPoint at = form->Label10.geometry().topLeft() + QPoint(1, 1);
    // Label10 fills its own background with the window colour, so the panel under it does not
    // show.
    EXPECT_EQ(QColor(image.pixel(at)), Opaque(form->palette().color(QPalette::Window)));
    EXPECT_TRUE(form->Label10.autoFillBackground());
}

TEST_F(WindowTest, PanelsAreFilledAndFramed)
{
    const QImage image = FormImage();
    const QRect blue = form->Shape1.geometry();
    EXPECT_EQ(QColor(image.pixel(blue.center())), QColor(112, 178, 252));
    // The shape's black outline shows at the bevel's open corner.
    EXPECT_EQ(QColor(image.pixel(blue.bottomLeft())), QColor(Qt::black));
    // The lowered frame: a shadow line outside a light one.
    const QRect frame = form->Bevel3.geometry();
    // The sample is taken at the bevel's top edge, midway across: the outer row uses the Dark role
    // and the row just inside uses Light.
    const QPoint top(frame.center().x(), frame.top());
    EXPECT_EQ(QColor(image.pixel(top)), Opaque(form->palette().color(QPalette::Dark)));
    EXPECT_EQ(QColor(image.pixel(top + QPoint(0, 1))), Opaque(form->palette().color(QPalette::Light)));
    EXPECT_EQ(QColor(image.pixel(form->Shape2.geometry().center())), QColor(255, 255, 206));
}

TEST_F(WindowTest, TabRunsFromThePathToOpenTheListsAndSave)
{
    // Focus and Tab handling need an active window, and focus arrives asynchronously, hence the
    // wait.
    ActivateWindow();
    form->Edit1.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Edit1.hasFocus(); }));
    std::vector<QWidget*> visited;
    // Five Tabs from Edit1 visit the four other focusable controls and wrap back to Edit1, so
    // labels and panels take no focus.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget*> expected{&form->BitBtn1, &form->ComboBox1, &form->ComboBox2, &form->BitBtn2,
                                         &form->Edit1};
    EXPECT_EQ(visited, expected);
}

TEST_F(WindowTest, TheWindowHasAFixedSizeNoMaximiseAndStartsCentred)
{
    // Equal minimum and maximum sizes fix the window's size.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(form->minimumSize(), QSize(Scaled(313), Scaled(377)));
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    const QRect screen = form->screen()->geometry();
    const QRect frame = form->frameGeometry();
    // A one-pixel tolerance allows for rounding when centring an odd size.
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
    // Resizing is refused.
    form->resize(form->width() + 50, form->height() + 50);
    EXPECT_EQ(form->size(), QSize(Scaled(313), Scaled(377)));
}

TEST_F(WindowTest, TheWindowShowsTheApplicationsPencilIcon)
{
    const QImage icon = QApplication::windowIcon().pixmap(32, 32).toImage();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    // The mask makes the corners transparent; the pencil is orange somewhere.
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    bool orange = false;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QColor c = icon.pixelColor(x, y);
            // The check looks for an opaque pixel with red above 200, green between 100 and 200,
            // and blue below 80.
            orange = orange || (c.alpha() == 255 && c.red() > 200 && c.green() > 100 && c.green() < 200 && c.blue() < 80);
        }
    EXPECT_TRUE(orange);
}

TEST_F(WindowTest, TheFlatLookFramesTheEditBoxWithOnePixelTintedWhenFocused)
{
    const QColor dark = Opaque(form->palette().color(QPalette::Dark));
    const QColor highlight = Opaque(form->palette().color(QPalette::Highlight));
    const QColor base = Opaque(form->Edit1.palette().color(QPalette::Base));
    // Each call grabs Edit1 afresh and samples column x on its middle row. Column 0 is the frame
    // and column 1 is already the base colour, so the frame is one pixel wide.
    auto edge = [&](int x) { return QColor(form->Edit1.grab().toImage().pixel(x, form->Edit1.height() / 2)); };
    // Focus goes elsewhere first, so Edit1 is drawn unfocused.
    form->BitBtn2.setFocus();
    EXPECT_EQ(edge(0), dark);
    EXPECT_EQ(edge(1), base);
    ActivateWindow();
    form->Edit1.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Edit1.hasFocus(); }));
    EXPECT_EQ(edge(0), highlight);
    EXPECT_EQ(edge(1), base);
}

TEST_F(WindowTest, AButtonTakesTheHighlightTintWhileTheMouseIsOverIt)
{
    // Focus is kept off BitBtn2, so only the hover changes its look; the sample point is 4 pixels
    // in, at mid-height.
    form->Edit1.setFocus();
    const QPoint inside(4, form->BitBtn2.height() / 2);
    const QColor plain = Opaque(form->BitBtn2.grab().toImage().pixelColor(inside));
    EXPECT_EQ(plain, Opaque(form->palette().color(QPalette::Button)));
    QTest::mouseMove(&form->BitBtn2, inside);
    // underMouse changes only after Qt delivers the enter event, hence the wait before grabbing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->BitBtn2.underMouse(); }));
    const QColor hot = Opaque(form->BitBtn2.grab().toImage().pixelColor(inside));
    // The hover fill is expected to equal TXPMenu::Tint of the palette at kDimLevel, and it must
    // differ from the plain button colour.
    EXPECT_EQ(hot, Opaque(TXPMenu::Tint(form->palette(), TXPMenu::kDimLevel)));
    EXPECT_NE(hot, plain);
}

} // namespace
} // namespace bqw::window::test

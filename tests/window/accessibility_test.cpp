// What a screen reader learns of the window through Qt's accessibility layer:
// each control's role, name and description, the preview's description of the
// icon it shows, and the two clickable labels as links it can press.
#include "WindowFixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>

namespace bqw::window::test {
namespace {

QAccessibleInterface* Accessible(QWidget& control)
{
    return QAccessible::queryAccessibleInterface(&control);
}

TEST_F(WindowTest, EveryControlHasARoleANameAndADescription)
{
    form->Label10.setText(QStringLiteral("Visit example.org"));
    struct Case {
        QWidget& control;
        QAccessible::Role role;
        QString name;
    };
    for (const Case& c : std::initializer_list<Case>{
             {form->Edit1, QAccessible::EditableText, "Picture file"},
             {form->BitBtn1, QAccessible::Button, "Open image"},
             {form->ComboBox1, QAccessible::ComboBox, "Size of icon file"},
             {form->ComboBox2, QAccessible::ComboBox, "Color depth of icon"},
             {form->Image1, QAccessible::Graphic, "Icon preview"},
             {form->BitBtn2, QAccessible::Button, "Save icon"},
             {form->Label9, QAccessible::Link, "Click here to copy the above tag to the clipboard"},
             {form->Label10, QAccessible::Link, "Visit example.org"}}) {
        SCOPED_TRACE(c.name.toStdString());
        QAccessibleInterface* a = Accessible(c.control);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), c.role);
        // A list is named by the label beside it, as screen readers look for it.
        const auto labels = a->relations(QAccessible::Label);
        const QString name = c.role == QAccessible::ComboBox && !labels.empty() ? labels.front().first->text(QAccessible::Name)
                                                                                : a->text(QAccessible::Name);
        EXPECT_EQ(name, c.name);
        EXPECT_FALSE(a->text(QAccessible::Description).isEmpty());
    }
    // A list also says what it holds.
    EXPECT_EQ(Accessible(form->ComboBox2)->text(QAccessible::Value), "24 bit color (fav icon)");
}

TEST_F(WindowTest, ThePreviewDescribesTheIconItShows)
{
    const auto description = [&] { return Accessible(form->Image1)->text(QAccessible::Description); };
    EXPECT_EQ(description(), "No icon yet");
    form->Edit1.setText(Q(Corpus("jpeg/testorig.jpg")));
    EXPECT_EQ(description(), "16 x 16 icon, 24 bits");
    form->ComboBox1.setCurrentIndex(1);
    form->ComboBox2.setCurrentIndex(0);
    EXPECT_EQ(description(), "32 x 32 icon, 4 bits");
    // A failed render leaves the icon, and so its description.
    form->Edit1.setText(Q(Corpus("bmp/b/badbitcount.bmp")));
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(description(), "32 x 32 icon, 4 bits");
}

TEST_F(WindowTest, AScreenReaderCanPressTheTwoLinks)
{
    int opened = 0;
    form->hooks.shellExecute = [&](std::string_view, std::string_view, std::string_view, int) { ++opened; };
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QAccessibleActionInterface* copy = Accessible(form->Label9)->actionInterface();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    copy->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf16(kLinkTag));

    QAccessibleActionInterface* link = Accessible(form->Label10)->actionInterface();
    ASSERT_NE(link, nullptr);
    link->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opened, 1);
    // The notes are text to read, not to press.
    EXPECT_EQ(Accessible(form->Label4)->role(), QAccessible::StaticText);
}

} // namespace
} // namespace bqw::window::test

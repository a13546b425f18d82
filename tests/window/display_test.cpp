// The exception display and its "." rule, the copy-tag label and the clipboard,
// and pictures dropped onto the window.
#include "WindowFixture.h"

#include "ExceptionDisplay.h"

#include "base/Exceptions.h"

#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace bqw::window::test {
namespace {

using bqw::test::WriteText;

// The table expects a period appended unless the message already ends in ".", "!", ")", ",", a
// space or "-". Endings such as "?", ":" and "/" still get one, and an empty message stays empty
// rather than becoming ".".
TEST_F(WindowTest, TheBoxShowsTheMessageUnderTheRuleOfTheFinalDot)
{
    struct Case {
        std::string message;
        QString shown;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Stream read error", "Stream read error."},
             {"JPEG error #53", "JPEG error #53."},
             {"What?", "What?."},
             {"Label:", "Label:."},
             {"folder/", "folder/."},
             {"Done.", "Done."},
             {"Program error!", "Program error!"},
             {"Unknown picture file extension (.txt)", "Unknown picture file extension (.txt)"},
             {"one,", "one,"},
             {"blank ", "blank "},
             {"dash-", "dash-"},
             {"", ""},
         }) {
        // SCOPED_TRACE names the failing message, since one test walks every case.
        SCOPED_TRACE(c.message);
        EXPECT_EQ(MakeExceptionBox(form.get(), bqw::Exception(c.message))->text(), c.shown);
    }
}

TEST_F(WindowTest, TheBoxIsCaptionedWithTheTitleOfTheMomentWithTheErrorIconAndOKAlone)
{
    // The display name is saved and put back around the box's creation. The box still reads
    // "Renamed" after the restore, so it takes its title when it is made, and later tests see the
    // original name again.
    const QString title = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName("Renamed");
    const auto box = MakeExceptionBox(form.get(), bqw::Exception("<b>not bold</b>"));
    QGuiApplication::setApplicationDisplayName(title);
    EXPECT_EQ(box->windowTitle(), "Renamed");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // Markup stays literal because the box uses plain text, and the final-dot rule still appends
    // "." after the closing tag.
    EXPECT_EQ(box->text(), "<b>not bold</b>.");
}

TEST_F(WindowTest, AnErrorInAHandlerShowsOneModalBoxAndTheWindowRunsOn)
{
    // With the hook cleared, the form falls back to its real message box instead of recording the
    // exception in shown.
    form->hooks.showException = nullptr; // the real display
    WriteText(temp / "notes.txt", "text");
    QStringList seen;
    bool othersDisabled = false;
    // setText blocks inside the box's modal loop, so this callback polls every 20 ms until the box
    // is the active modal widget. It then records the title and text, checks modality, and clicks
    // OK so that setText can return.
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(20, answer);
            return;
        }
        seen << box->windowTitle() << box->text();
        othersDisabled = QApplication::activeModalWidget() == box && box->isModal();
        box->button(QMessageBox::Ok)->click();
    };
    // Queued before setText, so it fires from within the box's own event loop.
    QTimer::singleShot(0, answer);
    // A .txt path is no picture, so loading it raises the exception the box must show. The
    // expected text has no added dot because it ends in ")".
    form->Edit1.setText(Q(temp / "notes.txt"));
    EXPECT_EQ(seen, (QStringList{"Brightquillwerk", "Unknown picture file extension (.txt)"}));
    EXPECT_TRUE(othersDisabled);
    // And the window goes on working.
    form->hooks.showException = [this](const std::exception& e) { shown.push_back({e.what(), typeid(e)}); };
    form->Edit1.setText(Q(Corpus("jpeg/testorig.jpg")));
    EXPECT_FALSE(form->Image1.picture().isNull());
}

// The click lands at (10, 5), inside Label9.
TEST_F(WindowTest, ClickingTheTagLabelPutsExactlyTheTagOnTheClipboard)
{
    QGuiApplication::clipboard()->setText("something else");
    QTest::mouseClick(&form->Label9, Qt::LeftButton, {}, QPoint(10, 5));
    const QString tag = R"(<link rel="shortcut icon" href="favicon.ico">)";
    // Guards that the raw string holds the whole 45-character tag, the same length layout_test
    // checks for kLinkTag.
    ASSERT_EQ(tag.size(), 45);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), tag);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Only the plain-text format is offered, with no HTML or other formats beside it.
    EXPECT_EQ(data->formats(), QStringList{"text/plain"});
    // No exception reached the recording hook during the copy.
    EXPECT_TRUE(shown.empty());
    // The notes show the same tag.
    EXPECT_TRUE(form->Label6.text().contains(tag));
}

TEST_F(WindowTest, APressThatEndsOutsideTheLabelIsNoClick)
{
    QGuiApplication::clipboard()->setText("kept");
    QTest::mousePress(&form->Label9, Qt::LeftButton, {}, QPoint(10, 5));
    // The release is 20 pixels above the label, outside it, so the press does not count as a click
    // and the clipboard keeps "kept".
    QTest::mouseRelease(&form->Label9, Qt::LeftButton, {}, QPoint(10, -20));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

// Drags mime over the form and drops it; returns whether the drop was taken.
bool Drop(TForm1& form, const QMimeData& mime)
{
    // Both events go to the form itself, at Image1's centre. A refused enter means Qt would never
    // deliver a drop, so the helper returns false without sending one.
    const QPoint at = form.Image1.geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&form, &drop);
    return drop.isAccepted();
}

TEST_F(WindowTest, DroppingAPictureFilePutsItsPathIntoEdit1)
{
    QMimeData mime;
    const auto picture = Corpus("jpeg/testorig.jpg");
    // Two files are dropped, and only the first is expected to become the path.
    mime.setUrls({QUrl::fromLocalFile(Q(picture)), QUrl::fromLocalFile(Q(Corpus("bmp/g/rgb24.bmp")))});
    EXPECT_TRUE(Drop(*form, mime));
    EXPECT_EQ(form->Edit1.text(), Q(picture));
    // The preview is 16 by 16, the size that ComboBox1 starts on.
    EXPECT_EQ(form->Image1.picture().size(), QSize(16, 16));
    // The same file again renders nothing.
    const qint64 preview = PreviewKey();
    // The repeated drop is still accepted; only the rendering is skipped, as the unchanged preview
    // key shows.
    EXPECT_TRUE(Drop(*form, mime));
    EXPECT_EQ(PreviewKey(), preview);
    // Dropping over the edit box reaches the window too, not the box's text.
    EXPECT_FALSE(form->Edit1.acceptDrops());
}

TEST_F(WindowTest, DropsThatBringNoFileAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
    };
    // Cases: a non-local web URL, a folder, a file that does not exist, and text holding a valid
    // path but no URL.
    const std::vector<Case> cases{
        {"web address", [](QMimeData& m) { m.setUrls({QUrl("https://example.org/a.jpg")}); }},
        {"folder", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(Q(Corpus("jpeg")))}); }},
        {"missing file", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(Q(temp / "missing.jpg"))}); }},
        {"plain text", [&](QMimeData& m) { m.setText(Q(Corpus("jpeg/testorig.jpg"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        c.fill(mime);
        EXPECT_FALSE(Drop(*form, mime));
        // After every refused drop the path stays empty.
        EXPECT_TRUE(form->Edit1.text().isEmpty());
    }
}

} // namespace
} // namespace bqw::window::test

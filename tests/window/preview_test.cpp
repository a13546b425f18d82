// The live preview: what renders and what does not, what Image1 then shows and
// where, and how failures leave the last preview in place.
#include "WindowFixture.h"

#include "Pictures.h"

#include "base/Exceptions.h"
#include "render/IconRequest.h"

#include <QTest>

#include <cerrno>

namespace bqw::window::test {
namespace {

using bqw::test::ReadBytes;
using bqw::test::WriteBytes;
using bqw::test::WriteText;

// Typing one character at a time walks through every prefix of the path. Only two prefixes name an
// existing file: "p.jpg" on the way, and the full "p.jpg.jpg". The folder itself and prefixes such
// as "p.jp" or "p.jpg.j" must not render and must not show a message either.
TEST_F(WindowTest, TypingAPathRendersOnlyWhileItNamesAnExistingFile)
{
    // Typing ".../p.jpg.jpg" passes the folder, then "p.jpg", then the end.
    const auto picture = ReadBytes(Corpus("jpeg/testorig.jpg"));
    // Both files hold the same bytes, so any difference in behaviour comes from whether the typed
    // text names a file, not from the content.
    WriteBytes(temp / "p.jpg", picture);
    WriteBytes(temp / "p.jpg.jpg", picture);
    const QString full = Q(temp / "p.jpg.jpg");
    const std::vector<QString> renderAt{Q(temp / "p.jpg"), full};

    std::vector<QString> rendered;
    for (const QChar c : full) {
        // A render is detected as a change of PreviewKey across one key click, and the text at
        // that moment is recorded.
        const qint64 before = PreviewKey();
        QTest::keyClicks(&form->Edit1, QString(c));
        if (PreviewKey() != before)
            rendered.push_back(form->Edit1.text());
    }
    EXPECT_EQ(form->Edit1.text(), full);
    EXPECT_EQ(rendered, renderAt);
    // The prefixes that name nothing or a folder fail silently: no message box is recorded.
    EXPECT_TRUE(shown.empty());

    // Every further change that still names a file renders again.
    const qint64 before = PreviewKey();
    // This is the same file rendered earlier, reached by a different text change; the key must
    // still change, so the render is not skipped for a name already seen.
    form->Edit1.setText(Q(temp / "p.jpg"));
    EXPECT_NE(PreviewKey(), before);
}

// A good preview is taken first so that each later text can be checked to leave it exactly as it
// was.
TEST_F(WindowTest, AFolderOrAMissingFileLeavesThePreview)
{
    form->Edit1.setText(Q(Corpus("jpeg/testorig.jpg")));
    const qint64 preview = PreviewKey();
    ASSERT_FALSE(form->Image1.picture().isNull());
    // The folder is named like a JPEG, so the extension alone cannot make it look like a picture.
    std::filesystem::create_directory(temp / "folder.jpg");
    for (const QString& text : {Q(Corpus("jpeg")), Q(temp / "folder.jpg"), Q(temp / "missing.jpg"),
                                Q(Corpus("jpeg/testorig.jpg")) + "/", QString()}) {
        SCOPED_TRACE(text.toStdString());
        form->Edit1.setText(text);
        EXPECT_EQ(PreviewKey(), preview);
    }
    EXPECT_TRUE(shown.empty());
}

// With Edit1 empty, changing either list only moves its index. ComboBox1 goes from 0 to 1 with
// Down, and ComboBox2 from 2 to 1 with Up. Nothing is rendered and nothing is reported.
TEST_F(WindowTest, PickingInAListWithNoPictureRendersNothing)
{
    // The window is activated and each list focused in turn, so the key clicks go through the
    // combo box as a user's would.
    ActivateWindow();
    form->ComboBox1.setFocus();
    QTest::keyClick(&form->ComboBox1, Qt::Key_Down);
    form->ComboBox2.setFocus();
    QTest::keyClick(&form->ComboBox2, Qt::Key_Up);
    EXPECT_EQ(form->ComboBox1.currentIndex(), 1);
    EXPECT_EQ(form->ComboBox2.currentIndex(), 1);
    EXPECT_TRUE(form->Image1.picture().isNull());
    EXPECT_TRUE(shown.empty());
}

// The icon sits in the middle of the box at its own size, over the panel.
void ExpectCentredAtOwnSize(const QImage& formImage, const TImage& box, const QImage& icon)
{
    // pictureRect is in the box's own coordinates; adding the box's position places it in the
    // form's grab.
    const QRect r = box.pictureRect().translated(box.pos());
    EXPECT_EQ(r.size(), icon.size());
    // The centring floors. For example, a box 36 wide with a 16-wide icon gives an offset of (36 -
    // 16) / 2 = 10 on each side.
    EXPECT_EQ(r.x() - box.x(), (box.width() - icon.width()) / 2);
    EXPECT_EQ(r.y() - box.y(), (box.height() - icon.height()) / 2);
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            ASSERT_EQ(formImage.pixel(r.x() + x, r.y() + y), icon.pixel(x, y) | 0xFF000000u) << x << "," << y;
    // One pixel diagonally outside each corner must show the panel colour, which proves the icon
    // was not stretched past its own size.
    const QColor panel(112, 178, 252);
    EXPECT_EQ(QColor(formImage.pixel(r.topLeft() - QPoint(1, 1))), panel);
    EXPECT_EQ(QColor(formImage.pixel(r.bottomRight() + QPoint(1, 1))), panel);
}

// The defaults are size index 0 (16x16) and depth index 2. Down on ComboBox1 picks 32x32, and Up
// on ComboBox2 picks depth 1. Each change must re-render the same picture.
TEST_F(WindowTest, AListChangeRendersAgainAtTheNewSizeCentredAndUnstretched)
{
    const auto picture = Corpus("jpeg/testorig.jpg");
    form->Edit1.setText(Q(picture));
    ASSERT_EQ(form->Image1.picture().size(), QSize(16, 16));
    ExpectCentredAtOwnSize(FormImage(), form->Image1, CoreIconImage(picture, 0, 2));

    ActivateWindow();
    form->ComboBox1.setFocus();
    QTest::keyClick(&form->ComboBox1, Qt::Key_Down);
    ASSERT_EQ(form->ComboBox1.currentIndex(), 1);
    ASSERT_EQ(form->Image1.picture().size(), QSize(32, 32));
    ExpectCentredAtOwnSize(FormImage(), form->Image1, CoreIconImage(picture, 1, 2));

    // Only the depth changes here, and it must still give a new render that matches the core's
    // icon at size 1, depth 1.
    const qint64 before = PreviewKey();
    form->ComboBox2.setFocus();
    QTest::keyClick(&form->ComboBox2, Qt::Key_Up);
    EXPECT_EQ(form->ComboBox2.currentIndex(), 1);
    EXPECT_NE(PreviewKey(), before);
    EXPECT_EQ(PreviewImage(), CoreIconImage(picture, 1, 1));
    EXPECT_TRUE(shown.empty());
}

// Two pictures times 2 sizes times 4 depths gives 16 previews. Each one is compared with the icon
// the core itself writes for the same indices. Setting the index from code is enough to trigger a
// render.
TEST_F(WindowTest, ThePreviewShowsTheIconTheCoreWritesForEveryChoice)
{
    for (const char* name : {"jpeg/testorig.jpg", "bmp/g/rgb24.bmp"}) {
        const auto picture = Corpus(name);
        form->Edit1.setText(Q(picture));
        for (int size = 0; size < 2; ++size)
            for (int depth = 0; depth < 4; ++depth) {
                SCOPED_TRACE(std::string(name) + " size " + std::to_string(size) + " depth " + std::to_string(depth));
                form->ComboBox1.setCurrentIndex(size);
                form->ComboBox2.setCurrentIndex(depth);
                EXPECT_EQ(PreviewImage(), CoreIconImage(picture, size, depth));
            }
    }
    EXPECT_TRUE(shown.empty());
}

// Four pictures, each with three size/depth pairs, gives 12 requests. Each icon written through
// the window must be byte-for-byte the core's.
TEST_F(WindowTest, TheRequestWritesWhatTheCoreRequestWrites)
{
    // A bitmap goes through the intermediate JPEG whatever the case of ".bmp".
    WriteBytes(temp / "UPPER.BMP", ReadBytes(Corpus("bmp/g/pal8.bmp")));
    for (const std::filesystem::path& picture :
         {Corpus("jpeg/testorig.jpg"), Corpus("bmp/g/rgb24.bmp"), temp / "UPPER.BMP", Corpus("jpeg/hopper.jpg")})
        for (const auto& [size, depth] : std::initializer_list<std::pair<int, int>>{{0, 2}, {1, 0}, {1, 3}}) {
            SCOPED_TRACE(picture.string() + " " + std::to_string(size) + "/" + std::to_string(depth));
            form->ComboBox1.setCurrentIndex(size);
            form->ComboBox2.setCurrentIndex(depth);
            const auto out = temp / "ours.ico";
            // The report is checked for presence before its result is read. A positive result is
            // the success the window expects.
            const auto report = form->IconRequest(picture, out);
            ASSERT_TRUE(report);
            EXPECT_GT(report->result, 0);
            EXPECT_EQ(ReadBytes(out), CoreIconBytes(picture, size, depth));
        }
}

// After the preview has loaded into Image1, the scratch icon it was read from no longer exists,
// but its path still ends in "tmp.ico".
TEST_F(WindowTest, ThePreviewFileIsGoneOnceLoaded)
{
    form->Edit1.setText(Q(Corpus("jpeg/testorig.jpg")));
    ASSERT_FALSE(form->Image1.picture().isNull());
    EXPECT_FALSE(std::filesystem::exists(form->PreviewFile()));
    EXPECT_EQ(form->PreviewFile().filename(), "tmp.ico");
}

// Each bad picture must give exactly one message and leave the preview of the good JPEG rendered
// before the loop.
TEST_F(WindowTest, ABadPictureShowsTheErrorAndKeepsThePreview)
{
    WriteText(temp / "notes.txt", "not a picture");
    WriteText(temp / "text.jpg", "not a picture either");
    WriteText(temp / "text.bmp", "BM but nothing more");
    WriteBytes(temp / "empty.jpg", {});
    struct Case {
        std::filesystem::path picture;
        std::string message; // empty: whatever the core's own request throws
    };
    const std::vector<Case> cases{
        {temp / "notes.txt", "Unknown picture file extension (.txt)"},
        {Corpus("ico/hopper.ico"), "Cannot assign a TIcon to a TBitmap"},
        {temp / "text.jpg", ""},
        {temp / "text.bmp", ""},
        {temp / "empty.jpg", ""},
    };
    // The good preview is rendered once at the defaults (size 0, depth 2). Those are the same
    // indices that RunIconRequest uses below to find the core's own message.
    form->Edit1.setText(Q(Corpus("jpeg/testorig.jpg")));
    const qint64 preview = PreviewKey();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture.string());
        std::string expected = c.message;
        // For cases without a fixed text, the expected message is whatever the core throws for
        // that picture. If the core renders it instead, the case itself fails.
        if (expected.empty()) {
            bqw::ScratchFolder scratch;
            try {
                bqw::RunIconRequest(c.picture, scratch.file("x.ico"), bqw::IconRequest::FromIndices(0, 2), scratch);
                ADD_FAILURE() << "the core renders this picture";
            } catch (const bqw::Exception& e) {
                expected = e.what();
            }
        }
        // The message list is cleared per case so that each case is judged on its own single
        // message.
        shown.clear();
        form->Edit1.setText(Q(c.picture));
        EXPECT_EQ(Messages(), std::vector<std::string>{expected});
        EXPECT_EQ(PreviewKey(), preview);
    }
}

// The write hook is made to fail with EIO, and a list change then forces a render. The reported
// failure is not the EIO of the write. It is the open of the preview file that was never written,
// failing with ENOENT.
TEST_F(WindowTest, APreviewThatWasNotWrittenFailsAsAMissingFile)
{
    form->Edit1.setText(Q(Corpus("jpeg/testorig.jpg")));
    const qint64 preview = PreviewKey();
    form->hooks.write = FailingWrite(EIO);
    form->ComboBox1.setCurrentIndex(1);
    const std::string expected = bqw::OpenError(form->PreviewFile().string(), ENOENT).what();
    EXPECT_EQ(Messages(), std::vector<std::string>{expected});
    // The exact wording is pinned down, not only its agreement with OpenError.
    EXPECT_EQ(expected, "Cannot open file \"" + form->PreviewFile().string() + "\". No such file or directory");
    EXPECT_EQ(PreviewKey(), preview);
    // Image1 keeps the 16x16 preview even though ComboBox1 now asks for 32x32.
    EXPECT_EQ(form->Image1.picture().size(), QSize(16, 16));
}

// The picture keeps one name while its bytes are swapped. Flipping ComboBox1 between 0 and 1 must
// re-read the file rather than reuse samples decoded from the old content.
TEST_F(WindowTest, AListChangeAfterThePictureWasReplacedShowsTheNewPicture)
{
    // The last render's samples belong to the file that was there, not to its name.
    const std::pair<const char*, const char*> pairs[] = {{"jpeg/testorig.jpg", "jpeg/hopper.jpg"},
                                                         {"bmp/g/rgb24.bmp", "bmp/hopper.bmp"}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(second);
        // The copy keeps the first picture's extension, so it is read as the same kind of picture
        // before and after the swap.
        const auto picture = temp / ("picture" + std::filesystem::path(first).extension().string());
        WriteBytes(picture, ReadBytes(Corpus(first)));
        form->Edit1.setText(Q(picture));
        ASSERT_EQ(PreviewImage(), CoreIconImage(Corpus(first), form->ComboBox1.currentIndex(), 2));

        WriteBytes(temp / "new", ReadBytes(Corpus(second)));
        // The new bytes are written beside the picture and renamed over it, so the name never
        // points at a half-written file.
        std::filesystem::rename(temp / "new", picture);
        form->ComboBox1.setCurrentIndex(1 - form->ComboBox1.currentIndex());
        EXPECT_EQ(PreviewImage(), CoreIconImage(Corpus(second), form->ComboBox1.currentIndex(), 2));
    }
    EXPECT_TRUE(shown.empty());
}

// Setting the text and changing each list gives three failed renders. That is three identical
// messages. Image1 stays empty because no good preview ever existed.
TEST_F(WindowTest, ABadPictureFailsAgainAtEveryListChange)
{
    WriteText(temp / "text.jpg", "not a picture");
    form->Edit1.setText(Q(temp / "text.jpg"));
    form->ComboBox1.setCurrentIndex(1);
    form->ComboBox2.setCurrentIndex(0);
    EXPECT_EQ(Messages(), std::vector<std::string>(3, "JPEG error #53"));
    EXPECT_TRUE(form->Image1.picture().isNull());
}

} // namespace
} // namespace bqw::window::test

// The two picture dialogs as they are set up: kind, filters and what they let
// through, default extension, no question before replacing, and the preview
// pane at their right.
#include "WindowFixture.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QTest>

#include <set>

#include <sys/stat.h>

namespace bqw::window::test {
namespace {

using bqw::test::ReadBytes;
using bqw::test::WriteBytes;
using bqw::test::WriteText;

TEST_F(WindowTest, TheDialogsAreSetUpAsTheirTableSays)
{
    struct Case {
        const char* name;
        TPictureDialog& dialog;
        QFileDialog::AcceptMode mode;
        QStringList filters;
        QString defaultSuffix;
        QString title;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Open", form->Open, QFileDialog::AcceptOpen,
              {"All (*.jpg;*.jpeg;*.bmp)", "JPEG Image File (*.jpg)", "JPEG Image File (*.jpeg)", "Bitmaps (*.bmp)"},
              "", "Open"},
             {"Save", form->Save, QFileDialog::AcceptSave, {"Icons (*.ico)"}, "ico", "Save As"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.dialog.acceptMode(), c.mode);
        EXPECT_EQ(c.dialog.nameFilters(), c.filters);
        // Each dialog opens with the first of its filters chosen.
        EXPECT_EQ(c.dialog.selectedNameFilter(), c.filters.front());
        EXPECT_EQ(c.dialog.defaultSuffix(), c.defaultSuffix);
        EXPECT_EQ(c.dialog.windowTitle(), c.title);
        // Any name may be given, existing or not, and nothing asks before replacing.
        EXPECT_EQ(c.dialog.fileMode(), QFileDialog::AnyFile);
        EXPECT_TRUE(c.dialog.testOption(QFileDialog::DontConfirmOverwrite));
        // The widget-based dialog is the one whose child widgets the other tests find by object
        // name.
        EXPECT_TRUE(c.dialog.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_FALSE(c.dialog.testOption(QFileDialog::ReadOnly));
        EXPECT_FALSE(c.dialog.testOption(QFileDialog::ShowDirsOnly));
        // The preview pane stands at the dialog's right.
        EXPECT_EQ(c.dialog.pane().parentWidget(), &c.dialog);
    }
}

std::set<QString> ListedFiles(TPictureDialog& dialog)
{
    // The view's model lists only what the current filter lets through; no view found gives an
    // empty set.
    auto* view = dialog.findChild<QListView*>("listView");
    std::set<QString> names;
    if (!view)
        return names;
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        names.insert(model->index(row, 0, view->rootIndex()).data().toString());
    return names;
}

TEST_F(WindowTest, EachFilterListsTheFilesOfItsPatterns)
{
    // F.JPG checks that the patterns match regardless of case, and d.ico and e.txt check that each
    // dialog leaves out what its filters do not name.
    for (const char* name : {"a.jpg", "b.jpeg", "c.bmp", "d.ico", "e.txt", "F.JPG"})
        WriteText(temp / name, "x");
    struct Case {
        TPictureDialog& dialog;
        std::vector<int> picks; // the filters chosen one after the other
        std::set<QString> listed;
    };
    // The picks {3, 0} choose Bitmaps and then go back to All, which must list every picture
    // again.
    for (const Case& c : std::initializer_list<Case>{{form->Open, {}, {"a.jpg", "b.jpeg", "c.bmp", "F.JPG"}},
                                                     {form->Open, {1}, {"a.jpg", "F.JPG"}},
                                                     {form->Open, {2}, {"b.jpeg"}},
                                                     {form->Open, {3}, {"c.bmp"}},
                                                     {form->Open, {3, 0}, {"a.jpg", "b.jpeg", "c.bmp", "F.JPG"}},
                                                     {form->Save, {}, {"d.ico"}}}) {
        c.dialog.prepare();
        c.dialog.setDirectory(Q(temp.path()));
        c.dialog.show();
        // Chosen as the user chooses it, in the dialog's list of filters.
        auto* types = c.dialog.findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        for (const int pick : c.picks) {
            // The arrow keys move the choice one step at a time, as a user would, until it reaches
            // the pick.
            while (types->currentIndex() < pick)
                QTest::keyClick(types, Qt::Key_Down);
            while (types->currentIndex() > pick)
                QTest::keyClick(types, Qt::Key_Up);
        }
        SCOPED_TRACE(types->currentText().toStdString());
        // The folder is read in the background; wait for it, then compare.
        (void)QTest::qWaitFor([&] { return ListedFiles(c.dialog) == c.listed; }, 3000);
        const std::set<QString> listed = ListedFiles(c.dialog);
        // Comparing as QStringList makes a failure print the names through PrintTo.
        EXPECT_EQ(QStringList(listed.begin(), listed.end()), QStringList(c.listed.begin(), c.listed.end()));
        c.dialog.hide();
    }
}

TEST_F(WindowTest, ThePreviewPaneShowsTheSelectedPictureScaledToFitAndItsSize)
{
    WriteText(temp / "notes.jpg", "not a picture");
    WriteBytes(temp / "wide.bmp", ReadBytes(Corpus("bmp/g/rgb24.bmp")));
    struct Case {
        std::filesystem::path picture;
        QString size;
        QSize shown;
    };
    // The FIFO must give (None) without hanging the read.
    ASSERT_EQ(::mkfifo((temp / "pipe.jpg").c_str(), 0600), 0);
    // The regression file sits beside the corpus folder, not inside it.
    WriteBytes(temp / "claims.jpg", ReadBytes(std::filesystem::path(BQW_CORPUS_DIR).parent_path() / "regressions" /
                                              "jpeg-progressive-65500-header.jpg"));
    // Pictures shrink to fit the pane and keep their ratio: 227 x 149 becomes 150 wide and 149 ×
    // 150 / 227 ≈ 98 high, while 128 x 128 and 127 x 64 are shown at their own size.
    for (const Case& c : std::initializer_list<Case>{{Corpus("jpeg/testorig.jpg"), "227 x 149", {150, 98}},
                                                     {Corpus("jpeg/testimgari.jpg"), "227 x 149", {150, 98}},
                                                     {Corpus("jpeg/hopper_gray.jpg"), "128 x 128", {128, 128}},
                                                     {temp / "wide.bmp", "127 x 64", {127, 64}},
                                                     {Corpus("bmp/hopper.bmp"), "128 x 128", {128, 128}},
                                                     {temp / "notes.jpg", "(None)", {0, 0}},
                                                     // a FIFO would block a reader for good
                                                     {temp / "pipe.jpg", "(None)", {0, 0}},
                                                     // 65500 x 65500 claimed by a few bytes
                                                     {temp / "claims.jpg", "(None)", {0, 0}}}) {
        SCOPED_TRACE(c.picture.string());
        form->Open.setDirectory(Q(c.picture.parent_path()));
        form->Open.show();
        form->Open.selectFile(Q(c.picture));
        // The size text changes only once the background read ends, hence the wait of up to 3
        // seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->Open.pane().sizeText() == c.size; }, 3000))
            << form->Open.pane().sizeText().toStdString();
        EXPECT_EQ(form->Open.pane().shown().size(), c.shown);
        EXPECT_TRUE(form->Open.pane().isVisible());
        const QWidget* buttons = form->Open.findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(buttons, nullptr);
        // The pane's left edge, in dialog coordinates, lies right of the button box's right edge.
        EXPECT_GT(form->Open.pane().geometry().left(), buttons->mapTo(&form->Open, buttons->rect().topRight()).x());
        form->Open.hide();
    }
}

TEST_F(WindowTest, ThePaneShowsTheNewestSelectionOnly)
{
    TPicturePane& pane = form->Open.pane();
    // Selections faster than the reads: the last one wins, whichever read ends last.
    for (int round = 0; round < 5; ++round) {
        pane.showPicture(Q(Corpus("jpeg/testorig.jpg")));
        pane.showPicture(Q(Corpus("bmp/hopper.bmp")));
    }
    // The reads run in the background, so one is still in flight right after the selections.
    EXPECT_TRUE(pane.reading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.reading(); }, 3000));
    EXPECT_EQ(pane.sizeText(), "128 x 128");
    // The second check, after 100 ms, catches an older read that ends late and overwrites the
    // newer picture.
    QTest::qWait(100);
    EXPECT_EQ(pane.sizeText(), "128 x 128");
    // Clearing the selection overtakes a read in flight at once.
    pane.showPicture(Q(Corpus("jpeg/testorig.jpg")));
    // An empty path clears the pane at once instead of waiting for the read in flight.
    pane.showPicture({});
    EXPECT_FALSE(pane.reading());
    EXPECT_EQ(pane.sizeText(), "(None)");
    QTest::qWait(100);
    EXPECT_EQ(pane.sizeText(), "(None)");
    EXPECT_TRUE(pane.shown().isNull());
}

TEST_F(WindowTest, TheOpenDialogShowsTheDetailColumnsWhole)
{
    form->Open.prepare();
    form->Open.setDirectory(Q(Corpus("jpeg")));
    form->Open.show();
    auto* view = form->Open.findChild<QTreeView*>("treeView");
    ASSERT_NE(view, nullptr);
    // The folder is listed in the background; rows only appear once it has been read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) > 10; }, 3000));
    QTest::qWait(50);
    const QHeaderView* header = view->header();
    // Size, type and date: each column as wide as its widest entry, all of them
    // in view beside the names.
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        for (int column = 1; column < header->count(); ++column) {
            const QModelIndex index = model->index(row, column, view->rootIndex());
            const QString text = index.data().toString();
            SCOPED_TRACE(text.toStdString());
            // Each detail entry must be strictly narrower than its column, so none is cut off.
            EXPECT_LT(view->fontMetrics().horizontalAdvance(text), header->sectionSize(column));
        }
    // The header must fit in the viewport, so every column is in view without scrolling.
    EXPECT_LE(header->length(), view->viewport()->width());
    // The name column must be at least as wide as a long file name in that folder.
    EXPECT_GE(header->sectionSize(0), view->fontMetrics().horizontalAdvance("hopper_16bit_qtables.jpg"));
    form->Open.hide();
}

} // namespace
} // namespace bqw::window::test

// "Open image" and "Save icon": what the answers of the dialogs lead to, the
// name each dialog opens with, and the failed save that must not pass in silence.
#include "WindowFixture.h"

#include "base/Exceptions.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace bqw::window::test {
namespace {

using bqw::test::ReadBytes;
using bqw::test::WriteBytes;
using bqw::test::WriteText;

// answers feeds the fixture's file-dialog hook in order, and asked records each dialog shown.
// BitBtn1 opens the Open dialog.
TEST_F(WindowTest, OpenPutsTheChosenPathIntoEdit1AndRendersIt)
{
    const QString picture = Q(Corpus("jpeg/testorig.jpg"));
    answers = {picture};
    form->BitBtn1.click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].dialog, &form->Open);
    EXPECT_EQ(form->Edit1.text(), picture);
    // The 16x16 picture shows the chosen file was rendered at the default size index 0.
    EXPECT_EQ(form->Image1.picture().size(), QSize(16, 16));
    EXPECT_TRUE(shown.empty());
}

// The second Open returns the path already in Edit1. It must leave the text untouched and not
// render again.
TEST_F(WindowTest, ChoosingTheNameAlreadyInEdit1RendersNothing)
{
    const QString picture = Q(Corpus("jpeg/testorig.jpg"));
    answers = {picture, picture};
    form->BitBtn1.click();
    const qint64 preview = PreviewKey();
    int changes = 0;
    // The change counter is connected only after the first Open, so it counts just what the second
    // one does.
    QObject::connect(&form->Edit1, &QLineEdit::textChanged, [&] { ++changes; });
    form->BitBtn1.click();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(PreviewKey(), preview);
}

TEST_F(WindowTest, CancellingEitherDialogChangesNothing)
{
    const QString picture = Q(Corpus("jpeg/testorig.jpg"));
    form->Edit1.setText(picture);
    const qint64 preview = PreviewKey();
    // std::nullopt stands for a cancelled dialog: Open with BitBtn1, then Save with BitBtn2.
    answers = {std::nullopt, std::nullopt};
    form->BitBtn1.click();
    form->BitBtn2.click();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(form->Edit1.text(), picture);
    EXPECT_EQ(PreviewKey(), preview);
    // Nothing was written into the test's folder, not even an icon from the cancelled Save.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    EXPECT_TRUE(shown.empty());
}

// The chosen path is kept in Edit1 even though rendering it fails, and the failure is shown once.
TEST_F(WindowTest, AnErrorInTheNestedPreviewIsShownAndThePathStays)
{
    WriteText(temp / "notes.txt", "text");
    answers = {Q(temp / "notes.txt")};
    form->BitBtn1.click();
    EXPECT_EQ(form->Edit1.text(), Q(temp / "notes.txt"));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unknown picture file extension (.txt)"});
}

// Four answers in this order: Open returns the picture, Save returns the icon, then both are
// cancelled. The cancelled second round still records which name each dialog opened with.
TEST_F(WindowTest, EachDialogOpensWithTheNameItReturnedLast)
{
    // The dialogs hold names as absolute paths without "..".
    const QString picture = Q(std::filesystem::canonical(Corpus("jpeg/testorig.jpg")));
    // The folder is made canonical as well, so the recorded selection can match the returned name
    // exactly.
    const QString icon = Q(std::filesystem::canonical(temp.path()) / "favicon.ico");
    answers = {picture, icon, std::nullopt, std::nullopt};
    form->BitBtn1.click();
    form->BitBtn2.click();
    form->BitBtn1.click();
    form->BitBtn2.click();
    ASSERT_EQ(asked.size(), 4u);
    // The first time each opens with no name: the selection is the folder alone.
    for (const Asked& a : {asked[0], asked[1]})
        for (const QString& selected : a.selected)
            EXPECT_FALSE(selected.endsWith(".jpg") || selected.endsWith(".ico")) << selected.toStdString();
    EXPECT_EQ(asked[2].dialog, &form->Open);
    EXPECT_EQ(asked[2].selected, QStringList{picture});
    EXPECT_EQ(asked[3].dialog, &form->Save);
    EXPECT_EQ(asked[3].selected, QStringList{icon});
}

// An older file at the target is replaced by the core's icon at size 0, depth 3. Saving does not
// render the preview again.
TEST_F(WindowTest, SaveWritesTheIconTheCoreWritesAndLeavesThePreview)
{
    const auto picture = Corpus("bmp/g/rgb24.bmp");
    form->Edit1.setText(Q(picture));
    form->ComboBox2.setCurrentIndex(3);
    const qint64 preview = PreviewKey();
    const auto icon = temp / "favicon.ico";
    WriteText(icon, "an older file");
    answers = {Q(icon)};
    form->BitBtn2.click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].dialog, &form->Save);
    EXPECT_EQ(ReadBytes(icon), CoreIconBytes(picture, 0, 3));
    EXPECT_EQ(PreviewKey(), preview);
    EXPECT_TRUE(shown.empty());
}

// In every case the Save dialog is still asked first, then the path is found to name no file.
// x.ico is never written, the preview stays, and the message quotes the box's text as it stands.
TEST_F(WindowTest, SaveWithoutAPictureAsksFirstThenSaysThePathNamesNoFile)
{
    const QString good = Q(temp / "picture.jpg");
    WriteBytes(temp / "picture.jpg", ReadBytes(Corpus("jpeg/testorig.jpg")));
    std::filesystem::create_directory(temp / "folder.jpg");
    form->Edit1.setText(good);
    const qint64 preview = PreviewKey();
    struct Case {
        const char* name;
        QString path;
        bool removePicture; // the box named a file that has gone since
    };
    // The picture goes first, while the box still names it.
    for (const Case& c : std::initializer_list<Case>{{"gone since", good, true},
                                                     {"empty", "", false},
                                                     {"missing", Q(temp / "missing.jpg"), false},
                                                     {"folder", Q(temp / "folder.jpg"), false},
                                                     {"trailing space", good + " ", false},
                                                     {"trailing newline", good + "\n", false}}) {
        SCOPED_TRACE(c.name);
        if (!c.removePicture)
            form->Edit1.setText(c.path);
        else
            std::filesystem::remove(temp / "picture.jpg");
        asked.clear();
        shown.clear();
        // Each case answers Save with the same icon path, which must still not exist afterwards.
        answers = {Q(temp / "x.ico")};
        form->BitBtn2.click();
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(temp / "x.ico"));
        EXPECT_EQ(Messages(), std::vector<std::string>{"\"" + c.path.toStdString() + "\" is not an existing file"});
        EXPECT_EQ(PreviewKey(), preview);
    }
}

// A missing folder fails at creating the file with the system's own write. A write made to fail
// with ENOSPC fails at writing instead. Only the first case is reported as an EFCreateError, and
// neither leaves an icon behind.
TEST_F(WindowTest, AFailedSaveIsShownNamingTheFileAndTheReason)
{
    struct Case {
        const char* name;
        std::filesystem::path icon;
        int writeError; // 0: the system's own write
        std::string message;
        bool createError;
    };
    const auto missing = temp / "no such folder" / "favicon.ico";
    const auto plain = temp / "favicon.ico";
    const std::vector<Case> cases{
        {"missing folder", missing, 0,
         "Cannot create file \"" + missing.string() + "\". No such file or directory", true},
        {"write fails", plain, ENOSPC, "Cannot write file \"" + plain.string() + "\". " + std::strerror(ENOSPC), false},
    };
    form->Edit1.setText(Q(Corpus("jpeg/testorig.jpg")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        // The hook is set on every case, so the default write for the first case and the failing
        // one for the second never carry over.
        form->hooks.write = c.writeError ? FailingWrite(c.writeError) : bqw::WriteCall{};
        answers = {Q(c.icon)};
        form->BitBtn2.click();
        ASSERT_EQ(Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(shown[0].type == typeid(bqw::EFCreateError), c.createError);
        EXPECT_FALSE(std::filesystem::exists(c.icon));
    }
}

// Answers the real modal dialog that is about to open: types name into it and
// accepts it; a question box that comes up instead is refused and recorded.
void AnswerTheSaveDialog(const std::filesystem::path& folder, const QString& name, QString* openedWith,
                         bool* questioned)
{
    // The zero-delay timer runs once the modal dialog's own event loop is going, that is, while
    // the click is still inside the dialog.
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<TPictureDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The text is read before anything is typed, so it is the name the dialog opened with.
        // Without such an edit it counts as empty.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        *openedWith = edit ? edit->text() : QString();
        dialog->setDirectory(Q(folder));
        if (edit)
            edit->setText(name);
        // Were the dialog to ask before replacing, refuse it and note it.
        QTimer::singleShot(200, [=] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                *questioned = true;
                box->reject();
            }
        });
        // The direct call makes accept run here and now, inside the lambda.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        // If accept did not close the dialog, it is rejected, so the click returns instead of
        // waiting for a user.
        if (dialog->isVisible())
            dialog->reject();
    });
}

// With askForFile cleared, the window's real Save dialog opens. The helper types the name into it.
TEST_F(WindowTest, TheRealSaveDialogAddsALowerCaseIcoAndReplacesWithoutAQuestion)
{
    form->hooks.askForFile = nullptr; // the dialogs as the user gets them
    form->Edit1.setText(Q(Corpus("jpeg/testorig.jpg")));
    const std::vector<std::uint8_t> expected = CoreIconBytes(Corpus("jpeg/testorig.jpg"), 0, 2);
    struct Case {
        QString typed;
        const char* saved; // the only file in the folder afterwards
    };
    // "favicon" gains ".ico". "Site.ICO" keeps its upper-case extension without a second one
    // added. "logo.ico" is kept as typed.
    for (const Case& c : std::initializer_list<Case>{{"favicon", "favicon.ico"},
                                                     {"Site.ICO", "Site.ICO"},
                                                     {"logo.ico", "logo.ico"}}) {
        SCOPED_TRACE(c.typed.toStdString());
        // Each name gets its own fresh folder, so listing it shows exactly the file that was
        // saved.
        const auto folder = temp / c.typed.toStdString().append(".d");
        std::filesystem::create_directory(folder);
        QString openedWith;
        bool questioned = false;
        AnswerTheSaveDialog(folder, c.typed, &openedWith, &questioned);
        form->BitBtn2.click();
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        ASSERT_EQ(names, std::vector<std::string>{c.saved});
        EXPECT_EQ(ReadBytes(folder / c.saved), expected);
    }

    // Again onto the same file: it opens with that name and replaces it unasked.
    const auto saved = temp / "logo.ico.d" / "logo.ico";
    WriteText(saved, "older");
    QString openedWith;
    bool questioned = false;
    AnswerTheSaveDialog(saved.parent_path(), "logo.ico", &openedWith, &questioned);
    form->BitBtn2.click();
    EXPECT_EQ(openedWith, "logo.ico");
    EXPECT_FALSE(questioned);
    EXPECT_EQ(ReadBytes(saved), expected);
    EXPECT_TRUE(shown.empty());
}

} // namespace
} // namespace bqw::window::test

// The main window, TForm1: the path box with "Open image", the light-blue
// panel with the preview and the two choice lists, "Save icon", the notes
// panel with the copy-tag label, and the link label at the bottom. Its handlers
// turn the user's actions into icon requests of the core: every change of the
// path or of a list renders the preview, "Save icon" renders into a file the
// user names. An exception that ends a handler goes to the exception display.
#pragma once

#include "Controls.h"
#include "FlatLook.h"
#include "PictureDialog.h"

#include "icons/ReplaceFile.h"
#include "render/SampleCache.h"
#include "render/ScratchFolder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <filesystem>
#include <functional>
#include <optional>

// The HTML tag that the copy-tag label puts on the clipboard.
inline constexpr char16_t kLinkTag[] = u"<link rel=\"shortcut icon\" href=\"favicon.ico\">";

// The address that Label10 opens: empty until FormCreate sets it from the
// branding, then kept for the rest of the run.
extern std::string LinkTarget;

// What the form reaches outside the window through: given when it is made
// (FormCreate runs inside the constructor) and open to change afterwards. Each
// function is empty for the real call; tests put their own in.
struct FormHooks {
    // The executable whose branding trailer FormCreate reads.
    std::filesystem::path executable = "/proc/self/exe";
    // Shows "Program error!" (a box centred on the screen) when empty.
    std::function<void()> showProgramError;
    // Shows the dialog and returns the chosen name, or nothing when cancelled
    // (the modal dialog when empty).
    std::function<std::optional<QString>(TPictureDialog& dialog)> askForFile;
    // Shows an exception that ended a handler (the exception display when empty).
    std::function<void(const std::exception& e)> showException;
    // The icon writer's write call (the system's write when empty).
    bqw::WriteCall write;
    // The shell's open call that Label10Click makes (the shell layer when empty).
    std::function<void(std::string_view operation, std::string_view file, std::string_view parameters,
                       int showCommand)>
        shellExecute;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(FormHooks hooks = {});
    ~TForm1() override;

    FormHooks hooks;

    // The controls keep the design's names. What each one is:
    //
    //   XPMenu1    the flat look of the edit box, the lists and the buttons
    //   Edit1      the picture's path; every change renders the preview
    //   BitBtn1    "Open image": the open dialog (Open) fills Edit1
    //   Open, Save the open and save dialogs, with their preview panes
    //   Shape1     the light-blue panel behind the preview and the lists
    //   Bevel3     its sunken frame
    //   Label7     "Preview:"
    //   Image1     the preview of the icon, drawn from the preview file
    //   Label1     "Size of icon file", above ComboBox1
    //   ComboBox1  the size: 16 x 16 or 32 x 32
    //   Label2     "Color depth of icon", above ComboBox2
    //   ComboBox2  the depth: 4, 8, 24 or 32 bits
    //   BitBtn2    "Save icon": the save dialog, then the icon request
    //   Shape2     the light-yellow notes panel
    //   Bevel1     its sunken frame
    //   Label3     "Notes:" (red)
    //   Label4     the note on the name favicon.ico
    //   Label5     the note on size 16 and 24 bits
    //   Label6     the note with the link tag
    //   Label9     the blue line that copies the link tag to the clipboard
    //   Label8     the note on uploading beside the page
    //   Label10    the link label at the foot, caption and address from the branding
    //
    // The flat look is made first and goes last: the controls it draws must not
    // outlive it.
    TXPMenu XPMenu1;

    QLineEdit Edit1;
    TImage Image1;
    TPictureDialog Save;
    TPictureDialog Open;
    TBitBtn BitBtn1;
    TLabel Label1;
    QComboBox ComboBox1;
    TLabel Label2;
    QComboBox ComboBox2;
    TBevel Bevel3;
    TShape Shape1;
    TBevel Bevel1;
    TShape Shape2;
    TLabel Label3;
    TLabel Label4;
    TLabel Label5;
    TLabel Label6;
    TLabel Label7;
    TBitBtn BitBtn2;
    TLabel Label9;
    TLabel Label10;
    TLabel Label8;

    // The handlers. Each catches what its work throws and shows it.
    void BitBtn1Click();
    void Edit1Change();
    void BitBtn2Click();
    void Label9Click();
    void FormCreate();
    void Label10Click();

    // The icon request: picture into destination, as the two lists choose. A
    // bitmap picture is first re-encoded as the intermediate JPEG and rendered
    // from that.
    std::optional<bqw::WriteReport> IconRequest(const std::filesystem::path& picture,
                                                const std::filesystem::path& destination);

    // The preview file, in the program's private scratch folder.
    std::filesystem::path PreviewFile();

    // The factor that every position and size of the layout is scaled by: the
    // form font's height over the 13 pixels the layout was drawn for.
    double Scale() const;

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    template <class Body>
    void Guarded(Body&& body);
    void ShowError(const std::exception& e);
    std::optional<QString> Ask(TPictureDialog& dialog);
    // Puts a chosen picture's path into Edit1, which renders it; choosing the
    // path already there does nothing.
    void PutPicturePath(const QString& path);
    void Place(QWidget& control, int left, int top, int width, int height);
    void BuildControls();
    void NameControls();

    void ShowProgramError();

    bqw::ScratchFolder scratch_;
    // The last picture's samples: a list change renders without a decode.
    bqw::SampleCache samples_;
    bool shownBefore_ = false;
};

// The main window: its layout, its handlers and the icon request they run.
#include "Unit1.h"

#include "ExceptionDisplay.h"
#include "Pictures.h"
#include "ProgramBlock.h"

#include "branding/BrandingText.h"
#include "branding/BrowserLauncher.h"
#include "base/Exceptions.h"
#include "base/Interrupts.h"
#include "render/FileChecks.h"
#include "render/IconRequest.h"
#include "render/WriteFailure.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

std::string LinkTarget;

namespace {

// The layout was drawn for a 13-pixel-high form font.
constexpr double kDesignFontHeight = 13.0;

// An 11-pixel sans font in which every caption fits its box and the two long
// notes wrap onto two lines. Liberation Sans and DejaVu Sans are too wide at 11
// pixels (and wrap the tag note onto three lines); the narrow cut of Liberation
// Sans fits. Debian ships it in fonts-liberation (not in fonts-liberation2).
QFont FormFont()
{
    QFont font(QStringLiteral("Liberation Sans Narrow"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

void SetTextColor(QWidget& control, const QColor& color)
{
    QPalette palette = control.palette();
    palette.setColor(QPalette::WindowText, color);
    control.setPalette(palette);
}

QFont Styled(QFont font, bool bold, bool underline = false)
{
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

// The file a drop brings: the first of its addresses, when it names an
// existing file on this machine.
std::optional<QString> DroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return std::nullopt;
    const QUrl url = data->urls().front();
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (!bqw::NamesExistingFile(path.toStdString()))
        return std::nullopt;
    return path;
}

std::optional<QString> AskModally(TPictureDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.front();
}

} // namespace

TForm1::TForm1(FormHooks hooks_)
    : hooks(std::move(hooks_)),
      Edit1(this),
      Image1(this),
      Save(this, TPictureDialog::Kind::Save),
      Open(this, TPictureDialog::Kind::Open),
      BitBtn1(this),
      Label1(this),
      ComboBox1(this),
      Label2(this),
      ComboBox2(this),
      Bevel3(this),
      Shape1(this, QColor(112, 178, 252)),
      Bevel1(this),
      Shape2(this, QColor(255, 255, 206)),
      Label3(this),
      Label4(this),
      Label5(this),
      Label6(this),
      Label7(this),
      BitBtn2(this),
      Label9(this),
      Label10(this),
      Label8(this)
{
    LoadArtwork();
    InstallAccessibleControls();

    setWindowTitle(QString::fromUtf16(kApplicationTitle));
    // Fixed size: close and minimise, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(FormFont());
    // Set before the controls are made, so that every one of them takes it.
    setPalette(TXPMenu::ClassicPalette());
    BuildControls();
    const int width = int(std::lround(313 * Scale()));
    const int height = int(std::lround(377 * Scale()));
    setFixedSize(width, height);

    // A picture file dropped anywhere on the window is taken like one chosen in
    // "Open image"; the edit box would otherwise insert the file's address.
    setAcceptDrops(true);
    Edit1.setAcceptDrops(false);

    connect(&Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
    connect(&ComboBox1, &QComboBox::currentIndexChanged, this, &TForm1::Edit1Change);
    connect(&ComboBox2, &QComboBox::currentIndexChanged, this, &TForm1::Edit1Change);
    connect(&BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(&BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    connect(&Label9, &TLabel::clicked, this, &TForm1::Label9Click);
    connect(&Label10, &TLabel::clicked, this, &TForm1::Label10Click);

    // The last step of making the form.
    FormCreate();
}

TForm1::~TForm1() = default;

double TForm1::Scale() const
{
    return QFontMetrics(font()).height() / kDesignFontHeight;
}

void TForm1::Place(QWidget& control, int left, int top, int width, int height)
{
    // Edges are scaled, not extents, so that controls that meet still meet.
    const double scale = Scale();
    const auto scaled = [scale](int v) { return int(std::lround(v * scale)); };
    const int x = scaled(left);
    const int y = scaled(top);
    control.setGeometry(x, y, scaled(left + width) - x, scaled(top + height) - y);
    // Stacked in the order made: each later control lies over the earlier ones.
    control.raise();
}

void TForm1::BuildControls()
{
    const QFont form = font();
    const QFont bold = Styled(form, true);

    // The graphic controls as the design lays them out, in the order it makes
    // them (which is also their stacking order): rectangle, then for a label
    // its caption and style.
    enum Style : unsigned { Plain = 0, Bold = 1, Underlined = 2, Wrapped = 4, Clickable = 8, HandCursor = 16 };
    struct Design {
        QWidget& control;
        int left, top, width, height;
        TLabel* label = nullptr;
        QString text = {};
        unsigned style = Plain;
        QColor color = {}; // the form's text colour when invalid
    };
    const QColor red(255, 0, 0), blue(0, 0, 255);
    const QString tag = QString::fromUtf16(kLinkTag);
    const Design design[] = {
        {Shape1, 8, 40, 296, 137},
        {Bevel3, 8, 40, 297, 137},
        {Image1, 24, 72, 89, 89},
        {Label1, 136, 56, 89, 13, &Label1, QStringLiteral("Size of icon file"), Bold},
        {Label2, 136, 112, 109, 13, &Label2, QStringLiteral("Color depth of icon"), Bold},
        {Shape2, 9, 216, 296, 137},
        {Bevel1, 8, 216, 297, 137},
        {Label3, 16, 224, 38, 13, &Label3, QStringLiteral("Notes:"), Bold, red},
        {Label4, 24, 240, 185, 13, &Label4, QStringLiteral("* Favicon must be named \"favicon.ico\"")},
        {Label5, 24, 256, 170, 13, &Label5, QStringLiteral("* Use size 16 by 16 and 24 bit color.")},
        {Label6, 24, 272, 273, 25, &Label6,
         QStringLiteral("* Insert the tag ") + tag + QStringLiteral(" between the <head> and </head> tags."), Wrapped},
        {Label7, 16, 56, 50, 13, &Label7, QStringLiteral("Preview:"), Bold},
        {Label9, 50, 296, 230, 13, &Label9, QStringLiteral("Click here to copy the above tag to the clipboard"),
         Underlined | Clickable | HandCursor, blue},
        {Label10, 8, 360, 297, 13, &Label10, QStringLiteral("Label10"), Bold | Underlined | Clickable, blue},
        {Label8, 24, 312, 273, 25, &Label8,
         QStringLiteral("* The favicon must be uploaded to the same folder that contains the webpage."), Wrapped},
    };
    for (const Design& d : design) {
        Place(d.control, d.left, d.top, d.width, d.height);
        if (!d.label)
            continue;
        TLabel& label = *d.label;
        label.setClickable((d.style & Clickable) != 0);
        label.setText(d.text);
        if (d.style & (Bold | Underlined))
            label.setFont(Styled(form, (d.style & Bold) != 0, (d.style & Underlined) != 0));
        if (d.color.isValid())
            SetTextColor(label, d.color);
        if (d.style & Wrapped) {
            label.setWordWrap(true);
            // The design gives a wrapped note two whole lines in its box. At the
            // font's own spacing the descenders of the second line fall below the
            // box, so the lines are set closer: the second one ends at its foot.
            const QFontMetrics metrics(label.font());
            label.setLineSpacing(std::min(metrics.lineSpacing(), label.height() - metrics.height()));
        }
        if (d.style & HandCursor)
            label.setCursor(Qt::PointingHandCursor);
    }
    Label10.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Opaque, in the form's colour.
    Label10.setAutoFillBackground(true);

    Place(Edit1, 8, 8, 185, 21);
    XPMenu1.restyle(Edit1);

    Place(BitBtn1, 200, 6, 105, 27);
    BitBtn1.setText(QStringLiteral("Open image"));
    BitBtn1.setGlyph(QStringLiteral(":/artwork/open.bmp"));
    XPMenu1.restyle(BitBtn1);

    Place(ComboBox1, 144, 72, 153, 21);
    ComboBox1.setFont(bold);
    ComboBox1.addItems({QStringLiteral("16 x 16 (fav icon)"), QStringLiteral("32 x 32 (program icon)")});
    ComboBox1.setCurrentIndex(0);
    XPMenu1.restyle(ComboBox1);

    Place(ComboBox2, 144, 128, 153, 21);
    ComboBox2.setFont(bold);
    ComboBox2.addItems({QStringLiteral("4 bit color"), QStringLiteral("8 bit color"),
                        QStringLiteral("24 bit color (fav icon)"), QStringLiteral("32 bit color")});
    ComboBox2.setCurrentIndex(2);
    XPMenu1.restyle(ComboBox2);

    Place(BitBtn2, 8, 184, 297, 25);
    BitBtn2.setText(QStringLiteral("Save icon"));
    BitBtn2.setGlyph(QStringLiteral(":/artwork/save.bmp"));
    XPMenu1.restyle(BitBtn2);

    for (QPushButton* button : {static_cast<QPushButton*>(&BitBtn1), static_cast<QPushButton*>(&BitBtn2)}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    NameControls();
    setTabOrder(&Edit1, &BitBtn1);
    setTabOrder(&BitBtn1, &ComboBox1);
    setTabOrder(&ComboBox1, &ComboBox2);
    setTabOrder(&ComboBox2, &BitBtn2);
}

void TForm1::NameControls()
{
    // What a screen reader announces. Controls with a caption are named by it;
    // the others after the label beside them or what they hold.
    struct Naming {
        QWidget& control;
        QString name;
        QString description;
    };
    const Naming namings[] = {
        {Edit1, QStringLiteral("Picture file"),
         QStringLiteral("Path of the JPEG picture or Windows bitmap that the icon is made from")},
        {BitBtn1, BitBtn1.text(), QStringLiteral("Chooses the picture in a file dialog")},
        {ComboBox1, Label1.text(), QStringLiteral("Edge of the icon in pixels")},
        {ComboBox2, Label2.text(), QStringLiteral("Bits per pixel of the icon")},
        {Image1, QStringLiteral("Icon preview"), QStringLiteral("No icon yet")},
        {BitBtn2, BitBtn2.text(), QStringLiteral("Saves the icon under a name that you choose")},
        {Label9, Label9.text(), QStringLiteral("Copies the tag ") + QString::fromUtf16(kLinkTag) +
                                    QStringLiteral(" to the clipboard")},
        {Label10, QString(), QStringLiteral("Opens the web site in the browser")},
    };
    // The lists are named by the labels above them (the relation that screen
    // readers follow on this platform; a list's own name is its choice).
    Label1.setBuddy(&ComboBox1);
    Label2.setBuddy(&ComboBox2);
    for (const Naming& n : namings) {
        // Label10's caption comes from the branding; an empty name lets the
        // label's own text stand.
        if (!n.name.isEmpty())
            n.control.setAccessibleName(n.name);
        n.control.setAccessibleDescription(n.description);
    }
}

std::filesystem::path TForm1::PreviewFile()
{
    return scratch_.file("tmp.ico");
}

std::optional<bqw::WriteReport> TForm1::IconRequest(const std::filesystem::path& picture,
                                                    const std::filesystem::path& destination)
{
    const auto request = bqw::IconRequest::FromIndices(ComboBox1.currentIndex(), ComboBox2.currentIndex());
    return bqw::RunIconRequest(picture, destination, request, scratch_, samples_, hooks.write);
}

template <class Body>
void TForm1::Guarded(Body&& body)
{
    // Qt lets no exception pass through its event loop: each handler ends here.
    try {
        body();
    } catch (const bqw::EInterrupted&) {
        // A signal stopped the work; the event loop ends the program next.
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TForm1::ShowError(const std::exception& e)
{
    if (hooks.showException)
        hooks.showException(e);
    else
        ShowException(this, e);
}

std::optional<QString> TForm1::Ask(TPictureDialog& dialog)
{
    dialog.prepare();
    std::optional<QString> name = hooks.askForFile ? hooks.askForFile(dialog) : AskModally(dialog);
    if (name)
        dialog.remember(*name);
    return name;
}

void TForm1::PutPicturePath(const QString& path)
{
    if (path != Edit1.text())
        Edit1.setText(path);
}

void TForm1::BitBtn1Click()
{
    Guarded([this] {
        if (const std::optional<QString> name = Ask(Open))
            PutPicturePath(*name);
    });
}

void TForm1::Edit1Change()
{
    Guarded([this] {
        const std::string picture = Edit1.text().toStdString();
        if (!bqw::NamesExistingFile(picture))
            return;
        const std::filesystem::path preview = PreviewFile();
        const std::optional<bqw::WriteReport> report = IconRequest(picture, preview);
        // Nothing was written: loading the preview fails as for a missing file.
        if (!report || report->result < 0)
            throw bqw::OpenError(preview.string(), ENOENT);
        const bqw::window::IconPicture icon = bqw::window::ReadIconPicture(preview);
        Image1.setPicture(QPixmap::fromImage(icon.image));
        Image1.setAccessibleDescription(bqw::window::IconDescription(icon));
        std::error_code ignored;
        std::filesystem::remove(preview, ignored);
    });
}

void TForm1::BitBtn2Click()
{
    Guarded([this] {
        const std::optional<QString> name = Ask(Save);
        if (!name)
            return;
        const std::string picture = Edit1.text().toStdString();
        // Saying nothing here would let the last good preview pass for a saved icon.
        if (!bqw::NamesExistingFile(picture))
            throw bqw::Exception(bqw::NotAnExistingFileMessage(picture));
        const std::string destination = name->toStdString();
        const std::optional<bqw::WriteReport> report = IconRequest(picture, destination);
        // A failed write is told, not passed over: the user must not believe
        // the icon was saved.
        if (report)
            bqw::ThrowIfWriteFailed(destination, *report);
    });
}

void TForm1::Label9Click()
{
    Guarded([] {
        const QString tag = QString::fromUtf16(kLinkTag);
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            throw bqw::Exception("Cannot open clipboard");
        clipboard->setText(tag);
        // A clipboard that another program holds on to keeps its old text.
        if (clipboard->text() != tag)
            throw bqw::Exception("Cannot open clipboard");
    });
}

void TForm1::FormCreate()
{
    // Runs once, as the last step of making the form, before it is first shown.
    // Each item applies as soon as it is read: what was set before a failure stays.
    try {
        const std::string text = bqw::ReadBrandingText(hooks.executable);
        std::vector<std::string> items;
        bqw::SplitDelimited('|', text, items);
        const QString title = QString::fromStdString(items.at(0));
        QGuiApplication::setApplicationDisplayName(title);
        setWindowTitle(title);
        Label10.setText(QString::fromStdString(items.at(1)));
        LinkTarget = items.at(2);
    } catch (const std::exception&) {
        ShowProgramError();
    }
}

void TForm1::ShowProgramError()
{
    if (hooks.showProgramError) {
        hooks.showProgramError();
        return;
    }
    // Captioned with the title as it is now; no icon; centred on the screen,
    // before the window is shown.
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), QStringLiteral("Program error!"),
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        box.move(area.center() - QPoint(box.width() / 2, box.height() / 2));
    }
    box.exec();
}

void TForm1::Label10Click()
{
    // The address goes in as it is; the shell layer passes it to the browser
    // as one argument, never through a shell. Its outcome is not looked at.
    const std::string parameters = "-new " + LinkTarget + " ";
    if (hooks.shellExecute)
        hooks.shellExecute("open", "iexplore.exe", parameters, 1);
    else
        bqw::BrowserLauncher().shellExecute("open", "iexplore.exe", parameters, 1);
}

void TForm1::showEvent(QShowEvent* event)
{
    if (!shownBefore_) {
        shownBefore_ = true;
        if (QScreen* screen = this->screen()) {
            const QRect area = screen->geometry();
            const QSize outer = frameGeometry().size();
            move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
        }
    }
    QWidget::showEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (DroppedFile(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    if (DroppedFile(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const std::optional<QString> path = DroppedFile(event->mimeData());
    if (!path)
        return;
    event->acceptProposedAction();
    PutPicturePath(*path);
}

// The drawing and the click of the form's own controls.
#include "Controls.h"

#include "Pictures.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace {

// Exposes a clickable TLabel to screen readers as a link whose one action, press, emits the
// label's clicked signal just as a left click over it would.
class ClickableLabelAccessible : public QAccessibleWidget {
public:
    explicit ClickableLabelAccessible(TLabel* label) : QAccessibleWidget(label, QAccessible::Link), label_(label) {}

    // A name set on the label with setAccessibleName wins; without one, the label's shown text
    // names the link.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && label_->accessibleName().isEmpty())
            return label_->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Any action name other than press is ignored.
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            emit label_->clicked();
    }

private:
    TLabel* label_;
};

// Returns null for every other object, including a label that is not clickable, so Qt gives those
// its usual interface. TImage declares no Q_OBJECT, so it is matched with dynamic_cast rather than
// qobject_cast.
QAccessibleInterface* MakeAccessible(const QString&, QObject* object)
{
    // Qt takes ownership of what a factory returns.
    if (auto* label = qobject_cast<TLabel*>(object); label && label->clickable())
        return new ClickableLabelAccessible(label);
    if (auto* image = dynamic_cast<TImage*>(object))
        return new QAccessibleWidget(image, QAccessible::Graphic);
    return nullptr;
}

} // namespace

void InstallAccessibleControls()
{
    QAccessible::installFactory(MakeAccessible);
}

TShape::TShape(QWidget* parent, QColor brush) : QWidget(parent), brush_(brush) {}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), brush_);
    painter.setPen(QPen(Qt::black, 1));
    // A 1-pixel pen outlines the outermost pixels of the box.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

TBevel::TBevel(QWidget* parent) : QWidget(parent) {}

void TBevel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    // The light rectangle one pixel in, then the shadow rectangle over it.
    painter.setPen(palette().color(QPalette::Light));
    // With a 1-pixel pen, drawRect(x, y, w, h) covers w + 1 by h + 1 pixels. In a 100 by 50 bevel
    // the light lines fall at x 1 and 99 and at y 1 and 49. The dark lines, drawn afterwards and
    // so on top, fall at x 0 and 98 and at y 0 and 48. Each edge therefore shows a dark line
    // beside a light one.
    painter.drawRect(1, 1, w - 2, h - 2);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(0, 0, w - 2, h - 2);
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::setPicture(const QPixmap& picture)
{
    picture_ = picture;
    update();
}

QRect TImage::pictureRect() const
{
    // The logical size, not the pixel count, so a high-density picture is not doubled. A box 100
    // wide with a picture 60 wide gives x = 20. A box 40 wide with a picture 61 wide gives (40 -
    // 61) / 2 = -10, so the overflow is cut from both sides.
    const QSize size = picture_.deviceIndependentSize().toSize();
    return {(width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()};
}

void TImage::paintEvent(QPaintEvent*)
{
    // With no picture nothing is painted, and the parent's background shows through.
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(pictureRect().topLeft(), picture_);
}

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(0);
    setIndent(0);
}

void TLabel::setLineSpacing(int pixels)
{
    lineSpacing_ = pixels;
    update();
}

void TLabel::paintEvent(QPaintEvent* event)
{
    // Unwrapped text, or a spacing of 0 or less, is drawn entirely by QLabel.
    if (!wordWrap() || lineSpacing_ <= 0) {
        QLabel::paintEvent(event);
        return;
    }
    // Broken into lines as QLabel breaks plain text, then each line drawn by the
    // style as QLabel draws it, lineSpacing_ below the one before.
    const QRect area = contentsRect();
    // Each line's box is one font height tall whatever lineSpacing_ is. With a height of 16 and a
    // spacing of 14, the boxes start at 0, 14 and 28, each 16 tall.
    const int lineHeight = QFontMetrics(font()).height();
    // Only the horizontal part of the label's alignment is used, mirrored for right-to-left.
    // AlignTop pins each line to the top of its box, so the label's vertical alignment has no
    // effect here.
    const int flags = static_cast<int>(
        (QStyle::visualAlignment(layoutDirection(), alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop).toInt());
    QString shown = text();
    // QTextLayout breaks lines at QChar::LineSeparator, not at '\n', so the label's own newlines
    // still start new lines.
    shown.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(shown, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QPainter painter(this);
    layout.beginLayout();
    int top = area.top();
    // Lines are created one at a time. The loop stops once the text runs out or the next line's
    // top falls below the contents rectangle, so hidden lines are neither laid out nor drawn.
    for (QTextLine line = layout.createLine(); line.isValid() && top <= area.bottom(); line = layout.createLine()) {
        line.setLineWidth(area.width());
        const QString lineText = shown.mid(line.textStart(), line.textLength());
        style()->drawItemText(&painter, QRect(area.left(), top, area.width(), lineHeight), flags, palette(),
                              isEnabled(), lineText, foregroundRole());
        top += lineSpacing_;
    }
    layout.endLayout();
}

void TLabel::mousePressEvent(QMouseEvent* event)
{
    // A press of any other button clears the flag, so a release that follows it is never a click.
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the label, after dragging off it, cancels the click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    // The signal comes last, after the flag is reset and QLabel has handled the release.
    if (click)
        emit clicked();
}

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {}

void TBitBtn::setGlyph(const QString& resource)
{
    // The icon size is the glyph's own size, so the style draws the glyph without scaling it.
    glyph_ = QPixmap::fromImage(bqw::window::GlyphImage(resource));
    setIcon(QIcon(glyph_));
    setIconSize(glyph_.size());
}

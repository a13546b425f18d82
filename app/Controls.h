// The form's own kinds of control. The graphic ones (shapes, bevels, the
// picture box, labels) only draw and never take the focus; the form stacks them
// in the order it makes them, beneath its windowed controls. TBitBtn is a push
// button with a glyph beside its caption.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

// A rectangle filled with one colour and outlined by a 1-pixel black pen.
class TShape : public QWidget {
public:
    explicit TShape(QWidget* parent, QColor brush);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor brush_;
};

// A lowered frame: an etched groove of a shadow line with a light line inside
// it, offset by one pixel.
class TBevel : public QWidget {
public:
    explicit TBevel(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A box that draws its picture at the picture's own size in its middle, never
// stretched; a picture larger than the box is cut at the box's edges.
class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent);
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }
    // Where the picture is drawn, in the box's coordinates.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};

// Makes screen readers see the form's own controls for what they are: the
// picture box as a graphic, a clickable label as a link that they can press.
// Qt keeps the factory for the rest of the run; installing it again does nothing.
void InstallAccessibleControls();

// A label of plain text that reports a click: a press and a release of the
// left button over it. Wrapped text may be set at a line spacing of its own.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent);
    // A clickable label is a link to screen readers, which can press it.
    void setClickable(bool clickable) { clickable_ = clickable; }
    bool clickable() const { return clickable_; }
    // The distance in pixels from the top of one line of wrapped text to the
    // top of the next; 0 or less keeps the font's own line spacing.
    void setLineSpacing(int pixels);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
    bool clickable_ = false;
    int lineSpacing_ = 0;
};

// A push button whose glyph (a bitmap whose bottom-left pixel's colour is
// transparent) stands left of the caption; how the pair is laid out is the
// style's business (see TXPMenu).
class TBitBtn : public QPushButton {
public:
    explicit TBitBtn(QWidget* parent);
    // Loads the glyph from the artwork; its size is kept as it is.
    void setGlyph(const QString& resource);
    const QPixmap& glyph() const { return glyph_; }

private:
    QPixmap glyph_;
};

// The flat look of the form's windowed controls, drawn over Qt's Fusion style.
// The edit box and the lists get a flat one-pixel frame instead of a sunken
// border, the lists a narrow flat drop-down button with a small arrow, the
// buttons a flat rectangle with rounded corners. Frames and buttons take a tint
// of the highlight colour while the mouse is over them or they have the focus,
// and a button's glyph lifts over a small drop shadow while the mouse is over it.
// Only the controls handed to restyle() are drawn this way.
#pragma once

#include <QPalette>
#include <QProxyStyle>
#include <QStyleOption>

class TXPMenu : public QProxyStyle {
public:
    TXPMenu();

    // The share of the highlight colour in a tint, in percent.
    static constexpr int kDimLevel = 30;
    // The width of a list's drop-down button, before scaling.
    static constexpr int kDropDownWidth = 11;

    // Draws control in the flat look from now on (the style stays ours: the
    // control does not own it).
    void restyle(QWidget& control);

    // The light palette that the form is drawn in whatever the desktop's
    // palette: Qt's own, as it is without a desktop theme. The form's fixed
    // colours (the two panels, the red and blue captions) were chosen against
    // it, so a dark desktop palette must not reach them.
    static QPalette ClassicPalette();

    // The colours the look draws with, for a control in the given state.
    static QColor FrameColor(const QPalette& palette, bool hot);
    static QColor Tint(const QPalette& palette, int percent);

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;

private:
    // The parts of drawControl that the flat look draws itself.
    void drawButtonBevel(const QStyleOption& option, QPainter* painter) const;
    void drawButtonLabel(const QStyleOptionButton& button, QPainter* painter, const QWidget* widget) const;
    void drawComboBoxLabel(const QStyleOptionComboBox& combo, QPainter* painter, const QWidget* widget) const;
};

// The flat look: frames, drop-down buttons, push buttons and their glyphs.
#include "FlatLook.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace {

// Hovered or focused: the states in which frames and buttons are tinted.
bool Hot(const QStyleOption& option)
{
    // A disabled control is never hot, even under the mouse or with the focus.
    return (option.state & QStyle::State_Enabled) &&
           (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus));
}

// Blends each channel with rounding to the nearest value. With percentOfA 30, a red of 48 in a and
// 239 in b gives (1440 + 16730 + 50) / 100 = 182. Alpha is not blended: the result is always
// opaque.
QColor Mix(const QColor& a, const QColor& b, int percentOfA)
{
    auto channel = [&](int x, int y) { return (x * percentOfA + y * (100 - percentOfA) + 50) / 100; };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

// The list's drop-down button width, grown with the font as the layout is.
int DropDownWidth(const QStyleOption& option)
{
    // Scales kDropDownWidth by the font height over 13, rounded, never below 7. A height of 13
    // gives 149 / 13 = 11; a height of 26 gives 292 / 13 = 22; a height of 6 gives 5, raised to 7.
    return std::max(7, (TXPMenu::kDropDownWidth * option.fontMetrics.height() + 6) / 13);
}

void DrawFrame(QPainter& painter, const QRect& r, const QColor& color)
{
    painter.setPen(color);
    painter.setBrush(Qt::NoBrush);
    // Shrinking the rectangle by one on the right and bottom keeps the 1-pixel outline inside r.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
}

// A small downward triangle, 5 pixels wide and 3 high, centred in r.
void DrawArrow(QPainter& painter, const QRect& r, const QColor& color)
{
    // Rows 5, 3 and 1 pixels wide, each indented one more pixel than the last. In an 11 by 20
    // rectangle at the origin the arrow starts at x 3 and y 8.
    const int x = r.x() + (r.width() - 5) / 2;
    const int y = r.y() + (r.height() - 3) / 2;
    painter.setPen(color);
    for (int row = 0; row < 3; ++row)
        painter.drawLine(x + row, y + row, x + 4 - row, y + row);
}

} // namespace

TXPMenu::TXPMenu() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QPalette TXPMenu::ClassicPalette()
{
    struct Entry {
        QPalette::ColorRole role;
        QRgb normal;   // active and inactive
        QRgb disabled;
    };
    static constexpr Entry kEntries[] = {
        {QPalette::WindowText, 0xff000000, 0xffbebebe},     {QPalette::Button, 0xffefefef, 0xffefefef},
        {QPalette::Light, 0xffffffff, 0xffffffff},          {QPalette::Midlight, 0xffcacaca, 0xffcacaca},
        {QPalette::Dark, 0xff9f9f9f, 0xffbebebe},           {QPalette::Mid, 0xffb8b8b8, 0xffb8b8b8},
        {QPalette::Text, 0xff000000, 0xffbebebe},           {QPalette::BrightText, 0xffffffff, 0xffffffff},
        {QPalette::ButtonText, 0xff000000, 0xffbebebe},     {QPalette::Base, 0xffffffff, 0xffefefef},
        {QPalette::Window, 0xffefefef, 0xffefefef},         {QPalette::Shadow, 0xff767676, 0xffb1b1b1},
        {QPalette::Highlight, 0xff308cc6, 0xff919191},      {QPalette::HighlightedText, 0xffffffff, 0xffffffff},
        {QPalette::Link, 0xff0000ff, 0xff0000ff},           {QPalette::LinkVisited, 0xffff00ff, 0xffff00ff},
        {QPalette::AlternateBase, 0xfff7f7f7, 0xfff7f7f7},  {QPalette::ToolTipBase, 0xffffffdc, 0xffffffdc},
        {QPalette::ToolTipText, 0xff000000, 0xff000000},    {QPalette::PlaceholderText, 0x80000000, 0x80000000},
    };
    QPalette palette;
    // Active and inactive get the same colour, so the form keeps its colours when its window loses
    // the focus.
    for (const Entry& e : kEntries) {
        const QColor normal = QColor::fromRgba(e.normal);
        palette.setColor(QPalette::Active, e.role, normal);
        palette.setColor(QPalette::Inactive, e.role, normal);
        palette.setColor(QPalette::Disabled, e.role, QColor::fromRgba(e.disabled));
    }
    return palette;
}

void TXPMenu::restyle(QWidget& control)
{
    // setStyle polishes the control with this style, and polish() is where hover tracking is
    // turned on.
    control.setStyle(this);
}

QColor TXPMenu::FrameColor(const QPalette& palette, bool hot)
{
    // Used for the edit box frame, the list frame and its divider, and the button outline alike.
    return hot ? palette.color(QPalette::Highlight) : palette.color(QPalette::Dark);
}

QColor TXPMenu::Tint(const QPalette& palette, int percent)
{
    // percent is the share of Highlight over Button. A hovered control gets kDimLevel (30), a
    // pressed button or open list twice that.
    return Mix(palette.color(QPalette::Highlight), palette.color(QPalette::Button), percent);
}

void TXPMenu::polish(QWidget* widget)
{
    // The base style polishes first, so the hover attribute is added on top of its settings.
    QProxyStyle::polish(widget);
    // Hover changes the look, so these controls repaint on entering and leaving.
    if (qobject_cast<QPushButton*>(widget) || qobject_cast<QComboBox*>(widget) || qobject_cast<QLineEdit*>(widget))
        widget->setAttribute(Qt::WA_Hover, true);
}

int TXPMenu::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    // One pixel of frame width matches the one-pixel frame drawPrimitive draws, so the text area
    // is inset by that pixel only.
    case PM_DefaultFrameWidth:
        if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget))
            return 1;
        break;
    // A pressed button's content moves one pixel right and down; drawButtonLabel reads these
    // metrics to offset the glyph and caption.
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical: return 1;
    default: break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int TXPMenu::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                       QStyleHintReturn* returnData) const
{
    // The list drops down beneath the box rather than opening over it.
    if (hint == SH_ComboBox_Popup)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void TXPMenu::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    switch (element) {
    // The frame is drawn only when the option says the edit has one (lineWidth above 0); a
    // frameless edit gets the Base fill alone.
    case PE_PanelLineEdit: {
        painter->save();
        painter->fillRect(option->rect, option->palette.color(QPalette::Base));
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0)
            DrawFrame(*painter, option->rect, FrameColor(option->palette, Hot(*option)));
        painter->restore();
        return;
    }
    case PE_FrameLineEdit:
        painter->save();
        DrawFrame(*painter, option->rect, FrameColor(option->palette, Hot(*option)));
        painter->restore();
        return;
    case PE_FrameFocusRect:
        // The tint shows the focus; no dotted rectangle on our controls.
        if (qobject_cast<const QPushButton*>(widget) || qobject_cast<const QComboBox*>(widget))
            return;
        break;
    default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TXPMenu::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                          const QWidget* widget) const
{
    switch (element) {
    // Splits the button into bevel and label through this same drawControl, so both overrides
    // apply and no focus rectangle is drawn. An option that is not a button option goes to the
    // base style whole.
    case CE_PushButton:
        if (!qstyleoption_cast<const QStyleOptionButton*>(option))
            break;
        drawControl(CE_PushButtonBevel, option, painter, widget);
        drawControl(CE_PushButtonLabel, option, painter, widget);
        return;
    case CE_PushButtonBevel:
        // The bevel needs only the rect, state and palette, so any option type is accepted.
        drawButtonBevel(*option, painter);
        return;
    case CE_PushButtonLabel:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            drawButtonLabel(*button, painter, widget);
            return;
        }
        break;
    case CE_ComboBoxLabel:
        // Only a pick-only list is drawn here; an editable list shows its text in its own line
        // edit.
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option); combo && !combo->editable) {
            drawComboBoxLabel(*combo, painter, widget);
            return;
        }
        break;
    default: break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

// A rounded flat face, tinted when hovered and more when pressed.
void TXPMenu::drawButtonBevel(const QStyleOption& option, QPainter* painter) const
{
    // State_On draws a checked toggle button as pressed; pressed wins over hovered in the fill
    // chosen below.
    const bool down = option.state & (State_Sunken | State_On);
    const bool hot = Hot(option);
    QColor fill = option.palette.color(QPalette::Button);
    if (down)
        fill = Tint(option.palette, 2 * kDimLevel);
    else if (hot)
        fill = Tint(option.palette, kDimLevel);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    // The half-pixel inset puts the antialiased 1-pixel outline on pixel centres inside the
    // rectangle, with corners of radius 3.
    path.addRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter->fillPath(path, fill);
    painter->setPen(QPen(FrameColor(option.palette, hot || down), 1));
    painter->drawPath(path);
    painter->restore();
}

void TXPMenu::drawButtonLabel(const QStyleOptionButton& button, QPainter* painter, const QWidget* widget) const
{
    // Fetched at the device's pixel ratio so the glyph stays sharp on high-density screens; a
    // disabled button gets the icon's disabled rendering.
    const QPixmap glyph = button.icon.pixmap(button.iconSize, painter->device()->devicePixelRatioF(),
                                              (button.state & State_Enabled) ? QIcon::Normal : QIcon::Disabled);
    // Without an icon the glyph size is empty, so the pair is the caption alone and no gap is
    // added.
    const QSize glyphSize = button.icon.isNull() ? QSize() : button.iconSize;
    const int spacing = glyphSize.isEmpty() || button.text.isEmpty() ? 0 : 4;
    const int textWidth = button.fontMetrics.horizontalAdvance(button.text);
    const int pairWidth = glyphSize.width() + spacing + textWidth;
    QRect r = button.rect;
    if (button.state & (State_Sunken | State_On))
        r.translate(pixelMetric(PM_ButtonShiftHorizontal, &button, widget),
                    pixelMetric(PM_ButtonShiftVertical, &button, widget));
    // The glyph and the caption side by side, the pair centred on the button.
    int x = r.x() + (r.width() - pairWidth + 1) / 2;
    painter->save();
    if (!glyphSize.isEmpty()) {
        QPoint at(x, r.y() + (r.height() - glyphSize.height() + 1) / 2);
        if ((button.state & State_MouseOver) && (button.state & State_Enabled)) {
            // The glyph's silhouette as its shadow, the glyph lifted above it.
            QPixmap shadow(glyph.size());
            shadow.setDevicePixelRatio(glyph.devicePixelRatio());
            shadow.fill(Qt::transparent);
            QPainter shade(&shadow);
            shade.drawPixmap(0, 0, glyph);
            // SourceIn keeps the glyph's alpha and replaces its colour with translucent black, so
            // transparent pixels stay clear.
            shade.setCompositionMode(QPainter::CompositionMode_SourceIn);
            shade.fillRect(shadow.rect(), QColor(0, 0, 0, 96));
            shade.end();
            // The shadow sits one pixel down-right and the glyph one pixel up-left, two pixels
            // apart in all.
            painter->drawPixmap(at + QPoint(1, 1), shadow);
            at -= QPoint(1, 1);
        }
        painter->drawPixmap(at, glyph);
        x += glyphSize.width() + spacing;
    }
    const QRect textRect(x, r.y(), textWidth, r.height());
    drawItemText(painter, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, button.palette,
                 button.state & State_Enabled, button.text, QPalette::ButtonText);
    painter->restore();
}

void TXPMenu::drawComboBoxLabel(const QStyleOptionComboBox& combo, QPainter* painter, const QWidget* widget) const
{
    const QRect field = subControlRect(CC_ComboBox, &combo, SC_ComboBoxEditField, widget);
    painter->save();
    QPalette::ColorRole role = QPalette::Text;
    // A focused pick-only list shows its choice selected, as Windows does.
    if ((combo.state & State_HasFocus) && !(combo.state & State_On)) {
        painter->fillRect(field, combo.palette.color(QPalette::Highlight));
        role = QPalette::HighlightedText;
    }
    // Elided to the field width less the 2-pixel indent applied to the text below.
    const QString text = combo.fontMetrics.elidedText(combo.currentText, Qt::ElideRight, field.width() - 2);
    drawItemText(painter, field.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, combo.palette,
                 combo.state & State_Enabled, text, role);
    painter->restore();
}

void TXPMenu::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                 const QWidget* widget) const
{
    // Draws the whole box: Base fill, button fill, divider, frame and arrow. QComboBox draws the
    // text afterwards through CE_ComboBoxLabel.
    if (control == CC_ComboBox) {
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            const bool hot = Hot(*option);
            const bool open = option->state & State_On;
            const QRect button = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
            painter->save();
            painter->fillRect(option->rect, option->palette.color(QPalette::Base));
            QColor buttonFill = option->palette.color(QPalette::Button);
            // An open list takes the stronger tint even while hovered.
            if (open)
                buttonFill = Tint(option->palette, 2 * kDimLevel);
            else if (hot)
                buttonFill = Tint(option->palette, kDimLevel);
            painter->fillRect(button, buttonFill);
            const QColor frame = FrameColor(option->palette, hot || open);
            painter->setPen(frame);
            // The divider is the pixel column just left of the button, inside the frame.
            painter->drawLine(button.left() - 1, button.top(), button.left() - 1, button.bottom());
            DrawFrame(*painter, option->rect, frame);
            DrawArrow(*painter, button, option->palette.color(QPalette::ButtonText));
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect TXPMenu::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                              const QWidget* widget) const
{
    if (control == CC_ComboBox) {
        // inner excludes the one-pixel frame on every side.
        const QRect inner = option->rect.adjusted(1, 1, -1, -1);
        const int button = DropDownWidth(*option);
        QRect r;
        switch (subControl) {
        case SC_ComboBoxFrame: r = option->rect; break;
        // For a list at 0,0 that is 120 by 21 with a button 11 wide, inner spans x 1 to 118. The
        // arrow button takes x 108 to 118, the divider sits at 107, and the edit field spans x 2
        // to 106 and y 2 to 18.
        case SC_ComboBoxArrow: r = QRect(inner.right() - button + 1, inner.top(), button, inner.height()); break;
        case SC_ComboBoxEditField: r = QRect(inner.left() + 1, inner.top() + 1, inner.width() - button - 2,
                                             inner.height() - 2);
            break;
        // Other parts of the list, such as its popup, keep the base style's geometry.
        default: return QProxyStyle::subControlRect(control, option, subControl, widget);
        }
        // visualRect mirrors the rectangles for right-to-left, putting the button on the left.
        return visualRect(option->direction, option->rect, r);
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

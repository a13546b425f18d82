// A shown main window whose dialogs and exception display are answered by the
// test instead of the user: dialogs take their answers from a queue and record
// how they were opened, exceptions are recorded instead of shown.
#pragma once

#include "TestSupport.h"
#include "Unit1.h"

#include "icons/ReplaceFile.h"
#include "render/ScratchFolder.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <typeindex>
#include <vector>

// Readable failure messages for Qt's values.
void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const QStringList& list, std::ostream* out);
void PrintTo(const QColor& color, std::ostream* out);
void PrintTo(const QSize& size, std::ostream* out);
void PrintTo(const QRect& rect, std::ostream* out);
void PrintTo(const QPoint& point, std::ostream* out);

namespace bqw::window::test {

// A colour as 8-bit red, green and blue, the way the screen holds it.
inline QColor Opaque(const QColor& color)
{
    return QColor(color.rgb());
}

struct Shown {
    std::string message;
    std::type_index type;
};

struct Asked {
    TPictureDialog* dialog;
    QStringList selected; // the dialog's selection when it was opened
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The form as the screen shows it.
    QImage FormImage() const;
    // Identifies the picture in Image1: a new one after every successful render.
    qint64 PreviewKey() const { return form->Image1.picture().cacheKey(); }
    QImage PreviewImage() const { return form->Image1.picture().toImage().convertToFormat(QImage::Format_ARGB32); }
    // The scaled value of a layout position or size, and a control's place.
    int Scaled(int value) const;
    QRect ScaledRect(int left, int top, int width, int height) const;

    std::vector<std::string> Messages() const;
    void ActivateWindow();

    std::unique_ptr<TForm1> form;
    std::deque<std::optional<QString>> answers;
    std::vector<Asked> asked;
    std::vector<Shown> shown;
    bqw::test::TempDir temp;
};

std::filesystem::path Corpus(const std::string& relative);
QString Q(const std::filesystem::path& path);

// What the core's own icon request writes for picture at the given indices,
// and the icon image it holds.
std::vector<std::uint8_t> CoreIconBytes(const std::filesystem::path& picture, int sizeIndex, int depthIndex);
QImage CoreIconImage(const std::filesystem::path& picture, int sizeIndex, int depthIndex);

// Fails the writer's every write with errnum.
bqw::WriteCall FailingWrite(int errnum);

} // namespace bqw::window::test

// Straight-alpha "over" compositing onto an opaque canvas.
#include "check/Canvas.h"

#include <algorithm>
#include <cmath>

namespace bqw::check {
namespace {

// 4 x 4 = 16 samples per pixel, so coverage moves in steps of 1/16.
constexpr int kSamples = 4; // per side of a pixel, for a shape's coverage

std::uint8_t* Pixel(RgbaImage& canvas, std::int32_t x, std::int32_t y)
{
    // Rows are stored one after another with 4 bytes per pixel; callers clip x and y to the image
    // first.
    return canvas.rgba.data() + (std::size_t(y) * std::size_t(canvas.width) + std::size_t(x)) * 4;
}

void Over(std::uint8_t* under, const std::uint8_t* colour, double alpha)
{
    // Example: colour 255 over 0 at alpha 0.5 gives lround(127.5) = 128.
    for (int c = 0; c < 3; ++c)
        under[c] = static_cast<std::uint8_t>(std::lround(colour[c] * alpha + under[c] * (1 - alpha)));
    // The canvas stays opaque whatever was drawn.
    under[3] = 255;
}

double Coverage(const Shape& shape, std::int32_t x, std::int32_t y)
{
    // An empty shape means full cover, which is how FillRect fills its whole rectangle.
    if (!shape)
        return 1;
    int inside = 0;
    for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
            inside += shape(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples) ? 1 : 0;
    return double(inside) / (kSamples * kSamples);
}

} // namespace

RgbaImage MakeCanvas(std::int32_t width, std::int32_t height, const Rgba& colour)
{
    RgbaImage canvas{width, height, {}};
    canvas.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    // The pixels start as zeros, so a colour with alpha below 255 comes out blended with black.
    FillRect(canvas, 0, 0, width, height, colour);
    return canvas;
}

void FillRect(RgbaImage& canvas, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const Rgba& colour)
{
    FillShape(canvas, x, y, width, height, {}, colour);
}

void FillShape(RgbaImage& canvas, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               const Shape& shape, const Rgba& colour)
{
    const std::uint8_t bytes[3] = {colour.r, colour.g, colour.b};
    // Starting at max(0, -y) and stopping at the canvas edge clips the area to the canvas, and the
    // shape is sampled relative to the rectangle's corner.
    for (std::int32_t row = std::max(0, -y); row < height && y + row < canvas.height; ++row)
        for (std::int32_t column = std::max(0, -x); column < width && x + column < canvas.width; ++column)
            if (const double coverage = Coverage(shape, column, row) * colour.a / 255.0; coverage > 0)
                Over(Pixel(canvas, x + column, y + row), bytes, coverage);
}

void DrawPicture(RgbaImage& canvas, std::int32_t x, std::int32_t y, const RgbaImage& picture, const Shape& shape)
{
    for (std::int32_t row = std::max(0, -y); row < picture.height && y + row < canvas.height; ++row)
        for (std::int32_t column = std::max(0, -x); column < picture.width && x + column < canvas.width; ++column) {
            const std::uint8_t* source =
                picture.rgba.data() + (std::size_t(row) * std::size_t(picture.width) + std::size_t(column)) * 4;
            // The picture's straight alpha is scaled by the shape's cover; a fully transparent
            // pixel leaves the canvas untouched.
            if (const double alpha = source[3] / 255.0 * Coverage(shape, column, row); alpha > 0)
                Over(Pixel(canvas, x + column, y + row), source, alpha);
        }
}

RgbaImage ShapeImage(std::int32_t edge, const Shape& shape, const Rgba& colour)
{
    RgbaImage image{edge, edge, std::vector<std::uint8_t>(std::size_t(edge) * std::size_t(edge) * 4)};
    for (std::int32_t y = 0; y < edge; ++y)
        for (std::int32_t x = 0; x < edge; ++x) {
            std::uint8_t* pixel = Pixel(image, x, y);
            pixel[0] = colour.r;
            pixel[1] = colour.g;
            pixel[2] = colour.b;
            // Colour stays full in every pixel and only alpha carries the cover: 8 of 16 samples
            // inside at alpha 255 gives 128.
            pixel[3] = static_cast<std::uint8_t>(std::lround(Coverage(shape, x, y) * colour.a));
        }
    return image;
}

Shape RoundedRect(double width, double height, double radius)
{
    return [=](double x, double y) {
        // dx and dy are how far the point lies past the inset corner centre, and both are 0 along
        // the straight edges. Example: with radius 4, the point (0, 0) has dx = dy = 4 and 32 >
        // 16, so it lies outside.
        const double dx = std::max({radius - x, x - (width - radius), 0.0});
        const double dy = std::max({radius - y, y - (height - radius), 0.0});
        return x >= 0 && y >= 0 && x <= width && y <= height && dx * dx + dy * dy <= radius * radius;
    };
}

Shape Circle(double width, double height)
{
    return [=](double x, double y) {
        // u and v map the box onto [-1, 1], so the ellipse touches all four sides.
        const double u = (x - width / 2) / (width / 2);
        const double v = (y - height / 2) / (height / 2);
        return u * u + v * v <= 1;
    };
}

Shape Squircle(double width, double height)
{
    return [=](double x, double y) {
        const double u = (x - width / 2) / (width / 2);
        const double v = (y - height / 2) / (height / 2);
        // Fourth powers give fuller corners than the circle: u = v = 0.8 gives 0.82 and lies
        // inside, while the circle gives 1.28 and lies outside.
        return u * u * u * u + v * v * v * v <= 1;
    };
}

} // namespace bqw::check

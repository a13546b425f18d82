// Drawing on an RgbaImage for the preview: filled rectangles and shapes with
// anti-aliased edges (a coverage function sampled 4 x 4 per pixel), and
// pictures laid over the canvas through their alpha and such a shape.
#pragma once

#include "graphics/RgbaImage.h"

#include <cstdint>
#include <functional>

namespace bqw::check {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Whether a point (in the shape's own pixels, 0..width, 0..height) lies inside it.
using Shape = std::function<bool(double x, double y)>;

RgbaImage MakeCanvas(std::int32_t width, std::int32_t height, const Rgba& colour);
void FillRect(RgbaImage& canvas, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const Rgba& colour);
// The shape of width x height at x, y, filled.
void FillShape(RgbaImage& canvas, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               const Shape& shape, const Rgba& colour);
// The picture laid over the canvas at x, y, cut to the shape when one is given.
void DrawPicture(RgbaImage& canvas, std::int32_t x, std::int32_t y, const RgbaImage& picture, const Shape& shape = {});

// A transparent image of edge x edge holding the shape, filled.
RgbaImage ShapeImage(std::int32_t edge, const Shape& shape, const Rgba& colour);

// Shapes of width x height: a rounded rectangle (corner radius), a circle,
// and a squircle (the superellipse |x|^4 + |y|^4 = 1).
Shape RoundedRect(double width, double height, double radius);
Shape Circle(double width, double height);
Shape Squircle(double width, double height);

} // namespace bqw::check

// Turns a picture file into a one-image icon of N x N pixels and has it written.
//
// The picture is decoded at full size and point-sampled: icon pixel (i, j) takes
// picture pixel (floor((2i+1)W / 2N), floor((2j+1)H / 2N)), width and height
// scaled independently. Every pixel is opaque. The kind of picture comes from
// its extension alone: .jpg/.jpeg are JPEG, .bmp a Windows bitmap; .ico, .wmf
// and .emf are recognised but cannot be rendered.
#pragma once

#include "icons/IconsToFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace bqw {

// What the two choice lists select: the icon's edge and the written depth code
// (none: nothing is written).
struct IconChoice {
    std::int64_t edge = 16;
    std::optional<std::uint8_t> depthCode = 3;

    // Size index 0 is 16 pixels, 1 is 32, any other value the value itself.
    // Depth index 0 to 3 is depth code 1 to 4; any other value writes nothing.
    static IconChoice FromIndices(std::int32_t sizeIndex, std::int32_t depthIndex);
};

// The icon's colour pixels, N x N point samples of picture, for each of edges,
// all from one decode of it: nothing for an edge outside 1 to 32768 or larger
// than the picture. Throws the failure of loading or decoding the picture.
std::vector<std::optional<Bitmap>> SampleIcons(const std::filesystem::path& picture,
                                               std::span<const std::int64_t> edges);

// Makes the all-opaque icon of samples and writes it to destination at the
// depth code (none: nothing is written). Throws "Invalid image size" when
// there are no samples.
std::optional<WriteReport> WriteSampledIcon(const std::optional<Bitmap>& samples,
                                            const std::filesystem::path& destination,
                                            std::optional<std::uint8_t> depthCode, const WriteCall& write = {});

// Renders picture into an icon and writes it to destination. Returns the
// writer's report, or nothing when the choice writes nothing. Throws the
// failure of loading, decoding or sizing the picture, and EInterrupted once a
// caught interrupt (graphics/Interrupts.h) has stopped the work.
std::optional<WriteReport> RenderIcon(const std::filesystem::path& picture, const std::filesystem::path& destination,
                                      const IconChoice& choice, const WriteCall& write = {});

// The same, chosen by the lists' item indices.
std::optional<WriteReport> BuildIcon(const std::filesystem::path& picture, const std::filesystem::path& destination,
                                     std::int32_t sizeIndex, std::int32_t depthIndex);

} // namespace bqw

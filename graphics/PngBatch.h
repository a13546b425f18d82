// Several pictures made PNG files at once, on the cores this process may run
// on (a website's icons): each file is EncodePng's of its picture, byte for
// byte, whatever the number of cores or the order the encodings end in.
//
// Encodings run side by side only while their working memory (the filtered
// rows, a palette's rows, the compressor's tables and its output) stays
// within kMaxBatchMemory together, so that the cores do not
// multiply the peak: the largest pictures go first, and the smaller ones fill
// the cores beside them. On one core, or without threads (WebAssembly), they
// are encoded one after the other.
#pragma once

#include "graphics/PngEncoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bqw {

// Of the encodings under way at once, beyond the pictures themselves.
inline constexpr std::size_t kMaxBatchMemory = std::size_t(3) << 20;

// The pictures as PNG files, in order. Throws what EncodePng throws for the
// first picture (in order) that fails, once every encoding has ended, and
// EInterrupted when an interrupt (base/Interrupts.h) is caught before all
// are done.
std::vector<std::vector<std::uint8_t>> EncodePngs(const std::vector<RgbaImage>& images,
                                                  PngColours colours = PngColours::Smallest);

} // namespace bqw

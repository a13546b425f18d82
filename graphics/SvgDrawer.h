// The drawer's side of SvgRenderer: what runs in the child process that
// librsvg is loaded in (graphics/BoundedChild.h), and the messages the
// renderer and the drawer exchange over their socket.
//
// The drawer is given the document (its copy of the parent's memory). It
// loads librsvg, reads the document and answers with its size (a Reply of
// kind Size) or the reason it cannot (Failure, then the message's bytes).
// Then, for each Request, it answers with the drawing (Pixels, then width x
// height straight r, g, b, a pixels, top row first) or Failure; it ends at the
// end of the requests. Both ends are the same program, so the structures go
// as they are in memory.
#pragma once

#include "base/Exceptions.h"
#include "base/Limits.h"
#include "graphics/SvgRenderer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace bqw::svgdrawing {

struct Request {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Placement placement;
};

struct Reply {
    enum class Kind : std::uint64_t { Size, Pixels, Failure };
    Kind kind = Kind::Failure;
    std::uint64_t bytes = 0; // that follow: the pixels or the message
    double width = 0;        // the picture's, for Size
    double height = 0;
};

// The memory the drawer may add for a drawing of width x height pixels: the
// limit, and room for the canvas and two layers of a filter beside it.
inline std::size_t DrawingMemory(std::int32_t width, std::int32_t height)
{
    return limits::kMaxSvgDrawMemory + 3 * std::size_t(width) * std::size_t(height) * 4;
}

// "SVG error: " and the reason, without the line break librsvg may end it in.
EInvalidGraphic SvgError(std::string reason);

// Serves the document's requests on socket; returns the child's exit status.
int ServeDrawings(std::span<const std::uint8_t> document, int socket);

} // namespace bqw::svgdrawing

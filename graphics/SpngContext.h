// The libspng context as an owned handle, for the PNG decoder and encoder.
#pragma once

#include <memory>
#include <new>

#include <spng.h>

namespace bqw {

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

// A new context of spng_ctx_new's flags (0 decodes, SPNG_CTX_ENCODER encodes).
inline SpngContext NewSpngContext(int flags)
{
    SpngContext ctx(spng_ctx_new(flags));
    if (!ctx)
        throw std::bad_alloc();
    return ctx;
}

} // namespace bqw

// Writes the benchmark's photo-like test picture: a sky-to-ground gradient, a
// few soft shapes and hard-edged blocks, several octaves of value-noise texture,
// grass-like streaks and fine per-pixel noise, all from a seed, so that the same arguments always give the same bytes.
//
//   make_picture WIDTH HEIGHT SEED OUT.ppm OUT.bmp
//
// The PPM (P6) feeds cjpeg; the BMP is the same pixels as a 24-bit bottom-up
// Windows bitmap.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t salt)
{
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ salt * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

double Unit(std::uint32_t h)
{
    return double(h >> 8) / double(1u << 24);
}

// Smoothly interpolated lattice noise in [0, 1) with cells of cellX x cellY pixels.
double ValueNoise(int x, int y, int cellX, int cellY, std::uint32_t salt)
{
    const int cx = x / cellX, cy = y / cellY;
    const double fx = double(x % cellX) / cellX, fy = double(y % cellY) / cellY;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = Unit(Hash(std::uint32_t(cx), std::uint32_t(cy), salt));
    const double b = Unit(Hash(std::uint32_t(cx + 1), std::uint32_t(cy), salt));
    const double c = Unit(Hash(std::uint32_t(cx), std::uint32_t(cy + 1), salt));
    const double d = Unit(Hash(std::uint32_t(cx + 1), std::uint32_t(cy + 1), salt));
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

struct Blob {
    double x, y, radius;
    double r, g, b;
};

struct Block {
    int left, top, right, bottom;
    double r, g, b;
};

std::uint8_t Clamp(double v)
{
    return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

bool WriteFile(const std::string& path, const std::string& header, const std::vector<std::uint8_t>& body)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), std::streamsize(header.size()));
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
    return bool(out);
}

void Put(std::string& s, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: make_picture WIDTH HEIGHT SEED OUT.ppm OUT.bmp\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const auto seed = std::uint32_t(std::strtoul(argv[3], nullptr, 10));
    if (width < 1 || height < 1)
        return 2;

    // Shapes scale with the picture, so a small smoke-test picture looks alike.
    const double scale = std::min(width, height);
    std::vector<Blob> blobs;
    for (std::uint32_t i = 0; i < 12; ++i) {
        auto u = [&](std::uint32_t k) { return Unit(Hash(i, k, seed ^ 0x5eedu)); };
        blobs.push_back({u(0) * width, u(1) * height, (0.05 + 0.25 * u(2)) * scale, 255 * u(3), 255 * u(4),
                         255 * u(5)});
    }
    // Hard-edged blocks standing on the horizon, like buildings.
    std::vector<Block> blocks;
    for (std::uint32_t i = 0; i < 8; ++i) {
        auto u = [&](std::uint32_t k) { return Unit(Hash(i, k, seed ^ 0xb10cu)); };
        const int left = int(u(0) * width), w = int((0.02 + 0.08 * u(1)) * width);
        const int bottom = int((0.45 + 0.1 * u(2)) * height), h = int((0.05 + 0.2 * u(3)) * height);
        blocks.push_back({left, bottom - h, left + w, bottom, 40 + 180 * u(4), 40 + 180 * u(5), 40 + 180 * u(6)});
    }
    // Texture cells in pixels, from coarse to fine, with falling weights.
    const int cells[] = {std::max(1, int(scale / 8)), std::max(1, int(scale / 40)), 24, 6};
    const double weights[] = {60, 30, 18, 10};

    std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        const double v = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            // Sky above the horizon at 45%, ground below.
            double r, g, b;
            if (v < 0.45) {
                r = 90 + 120 * v;
                g = 140 + 100 * v;
                b = 230 - 40 * v;
            } else {
                r = 110 - 40 * (v - 0.45) + 30 * u;
                g = 100 + 20 * (v - 0.45);
                b = 60 - 20 * u;
            }
            for (const Blob& blob : blobs) {
                const double dx = x - blob.x, dy = y - blob.y;
                const double w = std::exp(-(dx * dx + dy * dy) / (2 * blob.radius * blob.radius));
                r += (blob.r - r) * w * 0.8;
                g += (blob.g - g) * w * 0.8;
                b += (blob.b - b) * w * 0.8;
            }
            for (const Block& block : blocks)
                if (x >= block.left && x < block.right && y >= block.top && y < block.bottom) {
                    // Windows: a darker grid inside each block.
                    const bool window = (x - block.left) % 40 < 22 && (y - block.top) % 60 < 34;
                    r = block.r * (window ? 0.45 : 1.0);
                    g = block.g * (window ? 0.45 : 1.0);
                    b = block.b * (window ? 0.5 : 1.0);
                }
            double texture = 0;
            for (int o = 0; o < 4; ++o)
                texture += weights[o] * (ValueNoise(x, y, cells[o], cells[o], seed + std::uint32_t(o)) - 0.5);
            // More texture on the ground than in the sky, as in a landscape,
            // and streaks two pixels wide there, like grass.
            if (v < 0.45)
                texture *= 0.35;
            else
                texture += 40 * (ValueNoise(x, y, 2, 17, seed + 9) - 0.5);
            const std::uint32_t h = Hash(std::uint32_t(x), std::uint32_t(y), seed ^ 0xabcdu);
            const double noise = 10 * (Unit(h) + Unit(h * 2654435761u) - 1);
            const double chroma = 3 * (Unit(h ^ 0x9e3779b9u) - 0.5);
            std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            p[0] = Clamp(r + texture + noise + chroma);
            p[1] = Clamp(g + texture * 0.9 + noise);
            p[2] = Clamp(b + texture * 0.7 + noise - chroma);
        }
    }

    const std::string ppmHeader = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    if (!WriteFile(argv[4], ppmHeader, rgb)) {
        std::fprintf(stderr, "make_picture: cannot write %s\n", argv[4]);
        return 1;
    }

    // 24-bit BMP: rows bottom first, blue-green-red, padded to 4 bytes.
    const std::uint32_t stride = (std::uint32_t(width) * 3 + 3) / 4 * 4;
    const std::uint32_t imageSize = stride * std::uint32_t(height);
    std::string bmpHeader = "BM";
    Put(bmpHeader, 54 + imageSize, 4);
    Put(bmpHeader, 0, 4);
    Put(bmpHeader, 54, 4);
    Put(bmpHeader, 40, 4);
    Put(bmpHeader, std::uint32_t(width), 4);
    Put(bmpHeader, std::uint32_t(height), 4);
    Put(bmpHeader, 1, 2);
    Put(bmpHeader, 24, 2);
    for (int i = 0; i < 6; ++i)
        Put(bmpHeader, i == 1 ? imageSize : 0, 4);
    std::vector<std::uint8_t> bmp(imageSize, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = &rgb[std::size_t(height - 1 - y) * std::size_t(width) * 3];
        std::uint8_t* out = &bmp[std::size_t(y) * stride];
        for (int x = 0; x < width; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    if (!WriteFile(argv[5], bmpHeader, bmp)) {
        std::fprintf(stderr, "make_picture: cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}

#include "check/Preview.h"
namespace bqw::check {
RgbaImage DrawPreview(const Site&) { return {}; }
void WritePreview(const Site&, const std::filesystem::path&) {}
}

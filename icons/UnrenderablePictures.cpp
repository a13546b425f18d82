/*
 * Reads an icon or metafile picture whole, checks only enough of its header to tell a damaged file
 * from a sound one, and then throws on every path: metafiles failing every header check get
 * EInvalidGraphic, and any picture that gets through its checks gets EConvertError, because
 * neither kind is turned into a bitmap.
 */
#include "icons/UnrenderablePictures.h"

#include "base/Exceptions.h"
#include "base/FileData.h"
#include "base/ByteOrder.h"
#include "icons/IcoReader.h"

#include <cstdint>
#include <vector>

namespace bqw {
namespace {

// The signatures of the metafile kinds.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr std::uint32_t kEmfHeaderType = 1;
constexpr std::uint32_t kEmfSignature = 0x464D4520u; // " EMF"
constexpr std::size_t kPlaceableHeaderBytes = 22;
constexpr std::size_t kWmfHeaderBytes = 18;
constexpr std::size_t kEmfSignatureAt = 40;

} // namespace

void RefuseIconPicture(const std::filesystem::path& picture)
{
    // The directory is read only for its checks and its result is dropped; anything it throws ends
    // the call before the conversion error below.
    ReadIcoDirectory(ReadWholeFile(picture));
    throw EConvertError("Cannot assign a TIcon to a TBitmap");
}

void RefuseMetafilePicture(const std::filesystem::path& picture)
{
    const std::vector<std::uint8_t> d = ReadWholeFile(picture);
    // Placeable: at least 22 bytes, with the first four bytes equal to the key.
    const bool placeable = d.size() >= kPlaceableHeaderBytes && LoadLe32(d.data()) == kPlaceableKey;
    // Memory (1) or disk (2) metafile, a header of 9 16-bit words.
    const bool plainWmf = d.size() >= kWmfHeaderBytes && (d[0] == 1 || d[0] == 2) && d[1] == 0 && d[2] == 9 && d[3] == 0;
    // Enhanced: the first word is header type 1 and the signature sits at offset 40, so a 43-byte
    // file can never pass.
    const bool emf = d.size() >= kEmfSignatureAt + 4 && LoadLe32(d.data()) == kEmfHeaderType && LoadLe32(d.data() + kEmfSignatureAt) == kEmfSignature;
    if (!placeable && !plainWmf && !emf)
        throw EInvalidGraphic("Metafile is not valid");
    // A file that matches any one of the three kinds is refused the same way.
    throw EConvertError("Cannot assign a TMetafile to a TBitmap");
}

} // namespace bqw

// The branding trailer: a short text block appended to the program's own
// executable that names the window title, the link label's caption and the
// link's address. This file reads that block and splits it into its items.
//
// Trailer layout, at the very end of the file:
//   [text block: N-4 bytes][N: int32, little-endian]
// N counts the whole trailer, its own 4 bytes included. The text block holds
// the items separated by '|', each normally in double quotes, e.g.
//   "Brightquillwerk"|"_"|"_"<CR><LF>
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bqw {

// A trailer that cannot be read: the file cannot be opened or is no regular
// file, it is too short to hold the length field, the length field is below 4,
// or a read fails. Callers treat it as "no branding"; its text is for logs and
// tests, never for the user.
class BrandingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns the text block of the trailer of the file at path, with its lines
// normalised: text from the first NUL byte on is dropped, the rest is cut into
// lines at CR, LF or CR LF, and each line is returned followed by CR LF.
// Returns "" when no file exists at path, when the length field is larger than
// the file (an unbranded file) and when the block holds no lines.
// Throws BrandingError for the failures listed at BrandingError; a file shorter
// than 4 bytes is one of them, because its length field cannot be read.
std::string ReadBrandingText(const std::filesystem::path& path);

// Empties list and appends the items of text, which is UTF-8 and ends at its
// last character or at a NUL. Items are separated by delimiter, may be quoted
// with '"' (a doubled quote inside stands for one quote), and blanks (codes
// 1..32, line breaks included) around items are skipped. An unquoted item ends
// at a blank, so `My Icons` gives two items. A delimiter that is the very last
// character of the text gives an empty last item.
void SplitDelimited(char delimiter, std::string_view text, std::vector<std::string>& list);

} // namespace bqw

// File paths and file URIs.
#pragma once

#include <string>
#include <string_view>

namespace zuv::lsp {

// "file://" and the absolute, cleaned path, percent-encoded byte by byte except for
// letters, digits and - _ . ~ $ & + , / : ; = @ (upper-case hexadecimal).
std::string FileURI(std::string_view path);

// The decoded path of a "file" URI (scheme in any case; host, query and fragment
// dropped). A URI that does not parse but starts with "file://" gives the rest
// undecoded; anything else comes back unchanged.
std::string uriToPath(std::string_view uri);

}  // namespace zuv::lsp

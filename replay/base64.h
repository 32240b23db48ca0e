// Base64 (RFC 4648, with padding), for the binary parts of the page.
#pragma once

#include <string>
#include <string_view>

namespace replay {

std::string base64(std::string_view bytes);

}  // namespace replay

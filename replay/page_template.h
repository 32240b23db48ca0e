// The page's source files (replay/page/), built into the program by
// embed_page.cmake.
#pragma once

namespace replay {

extern const char* const PAGE_HTML;  // with the markers the writer fills in
extern const char* const PAGE_CSS;
extern const char* const PAGE_JS;

}  // namespace replay

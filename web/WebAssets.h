#pragma once
// The page's own files, built into the program: nothing is ever read from disk on a client's
// request, so no path a client sends can reach a file.
#include <string_view>

namespace zentrova::web {

struct WebAsset {
    std::string_view path; // "/static/app.js"
    std::string_view contentType;
    std::string_view body;
};

// Null for a path that is not one of the page's files.
const WebAsset* FindAsset(std::string_view path);

} // namespace zentrova::web
